-- Step 1 (ardour7-lua): a new session on the Dummy backend with a stereo and a mono track per
-- format, each with the test signal and Vell; checks Ardour's view of the LV2 controls right
-- after insertion, sets the values in WANT, checks them after processing, saves and closes.
dofile(os.getenv("VELL_ARDOUR_SCRIPTS") .. "/common.lua")
local dir, name = os.getenv("VELL_SESSION_DIR"), os.getenv("VELL_SESSION_NAME")
start_engine()
Session = create_session(dir, name, 48000)
assert(Session, "create_session failed")

local procs = {}
for _, t in ipairs(TRACKS) do
  local tr = Session:new_audio_track(t.chans, 2, nil, 1, t.name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
  local sig = ARDOUR.LuaAPI.new_luaproc(Session, "Vell Test Burst")
  assert(not sig:isnil(), "test signal not found")
  assert(tr:add_processor_by_index(sig, 0, nil, true) == 0)
  local p = t.lv2 and ARDOUR.LuaAPI.new_plugin(Session, LV2_URI, ARDOUR.PluginType.LV2, "")
                  or ARDOUR.LuaAPI.new_plugin(Session, "Vell", ARDOUR.PluginType.VST3, "")
  if check(not p:isnil(), t.name .. ": Vell not found") then
    check(tr:add_processor_by_index(p, 1, nil, true) == 0, t.name .. ": Vell not added")
    procs[t.name] = p
  end
end

print("== right after insertion")
for _, t in ipairs(TRACKS) do
  if t.lv2 and procs[t.name] then check_lv2_controls(t.name, procs[t.name], nil) end
end

for _, t in ipairs(TRACKS) do
  local p = procs[t.name]
  if p then
    for id, v in pairs(WANT[t.name]) do
      local c
      if t.lv2 then
        for k, port in ipairs(LV2_PORTS) do if port.id == id then c = port_control(p:to_insert(), 8 + k) end end
      else
        c = control_by_label(p, VST3_LABEL[id]); v = VST3_NORMALISED[id](v)
      end
      if check(c ~= nil, t.name .. ": no control for " .. id) then c:set_value(v, PBD.GroupControlDisposition.NoGroup) end
    end
  end
end
sleep_ms(1000) -- the values reach the plug-ins while the engine runs

print("== after setting the values and 1 s of processing")
for _, t in ipairs(TRACKS) do
  local p = procs[t.name]
  if p then
    if t.lv2 then check_lv2_controls(t.name, p, WANT[t.name]) else check_vst3_controls(t.name, p, WANT[t.name]) end
  end
end

Session:save_state("", false, false, false, false, false)
check_saved_states("saved", dir .. "/" .. name .. ".ardour")
print(failures == 0 and "VELL CREATE OK" or ("VELL CREATE FAILED: " .. failures))
close_session()
