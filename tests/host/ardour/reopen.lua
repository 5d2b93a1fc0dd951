-- Step 2 (ardour7-lua, a fresh process): loads the saved session, checks the host's controls
-- right after loading and after processing, exports 0..4 s of the master bus with the test
-- signal's burst at 0, checks the file, saves again and checks the plug-in states in it.
dofile(os.getenv("VELL_ARDOUR_SCRIPTS") .. "/common.lua")
local dir, name = os.getenv("VELL_SESSION_DIR"), os.getenv("VELL_SESSION_NAME")
start_engine()
Session = load_session(dir, name)
assert(Session, "load_session failed")

local function check_all(where)
  print("== " .. where)
  for _, t in ipairs(TRACKS) do
    local route = Session:route_by_name(t.name)
    local p = (not route:isnil()) and vell_on(route) or nil
    if check(p ~= nil, where .. ": no Vell on " .. t.name) then
      if t.lv2 then check_lv2_controls(t.name, p, WANT[t.name]) else check_vst3_controls(t.name, p, WANT[t.name]) end
    end
  end
end
check_all("reloaded, right after loading")
sleep_ms(1000)
check_all("reloaded, after 1 s of processing")

local seconds = 4
local e = Session:simple_export()
e:set_name("vell-roundtrip")
e:set_folder(dir .. "/export")
e:set_range(0, seconds * 48000)
check(e:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "export preset \"WAV @ session-rate\" missing")
check(e:check_outputs(), "export outputs")
check(e:run_export(), "export failed")
local wav = nil
local ls = io.popen('ls "' .. dir .. '/export/"vell-roundtrip*.wav 2>/dev/null')
if ls then wav = ls:read("l"); ls:close() end
if check(wav ~= nil, "export: no file written") then check_export(wav, seconds) end

-- The plug-ins' own state, as they save it after the reload.
Session:save_state("", false, false, false, false, false)
check_saved_states("saved again", dir .. "/" .. name .. ".ardour")
print(failures == 0 and "VELL REOPEN OK" or ("VELL REOPEN FAILED: " .. failures))
close_session()
