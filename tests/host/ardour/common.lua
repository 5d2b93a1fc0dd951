-- Shared by the Vell/Ardour round trip scripts (loaded with dofile from the directory in
-- VELL_ARDOUR_SCRIPTS). Everything a check finds wrong is printed as "FAIL: ..." and counted;
-- the calling script prints its verdict line, which the shell driver looks for.
LV2_URI = "https://quorvane.audio/plugins/vell"
failures = 0

function fail(text) failures = failures + 1; print("FAIL: " .. text) end
function check(ok, text) if not ok then fail(text) end; return ok end
function near(a, b, tol) return a ~= nil and b ~= nil and math.abs(a - b) <= (tol or 1e-3) * math.max(1, math.abs(b)) end
function sleep_ms(ms) ARDOUR.LuaAPI.usleep(ms * 1000) end

function start_engine()
  local backend = AudioEngine:set_backend("None (Dummy)", "", "")
  assert(backend, "no dummy backend")
  backend:set_sample_rate(48000)
  backend:set_buffer_size(512)
  assert(AudioEngine:start(false) == 0, "engine start failed")
end

-- The tracks of the session: name -> channels, plug-in format.
TRACKS = {
  { name = "StereoLV2",  chans = 2, lv2 = true },
  { name = "MonoLV2",    chans = 1, lv2 = true },
  { name = "StereoVST3", chans = 2, lv2 = false },
  { name = "MonoVST3",   chans = 1, lv2 = false },
}

-- The twelve LV2 control ports (index 9..20) as Ardour must describe them.
LV2_PORTS = {
  { id = "decay",    label = "Decay",           def = 2.2,   lo = 0.35, hi = 9,     unit = " s" },
  { id = "predelay", label = "Pre-delay",       def = 38,    lo = 0,    hi = 180,   unit = " ms" },
  { id = "tone",     label = "Tone",            def = 55,    lo = 0,    hi = 100,   unit = "%%" },
  { id = "focus",    label = "Vocal Focus",     def = 38,    lo = 0,    hi = 100,   unit = "%%" },
  { id = "mix",      label = "Mix",             def = 100,   lo = 0,    hi = 100,   unit = "%%" },
  { id = "lowcut",   label = "Reverb Low Cut",  def = 120,   lo = 40,   hi = 400,   unit = " Hz" },
  { id = "mudfreq",  label = "Mud Frequency",   def = 350,   lo = 150,  hi = 1200,  unit = " Hz" },
  { id = "mudgain",  label = "Mud Cut",         def = -3,    lo = -9,   hi = 0,     unit = " dB" },
  { id = "highcut",  label = "Reverb High Cut", def = 12000, lo = 3000, hi = 20000, unit = " Hz" },
  { id = "type",     label = "Type",            def = 0,     lo = 0,    hi = 3,
    items = { "Vocal Plate", "Chamber", "Vocal Hall", "Air" } },
  { id = "macro",    label = "Macro",           def = 4,     lo = 0,    hi = 9,
    items = { "01 Tight", "02 Compact", "03 Focused", "04 Natural", "05 Balanced",
              "06 Open", "07 Spacious", "08 Lush", "09 Grand", "10 Immense" } },
  { id = "bypass",   label = "Bypass",          def = 0,     lo = 0,    hi = 1,     toggled = true },
}

-- The values the test sets, in plug-in units, per track (the mono LV2 differs, so that
-- instances cannot be confused). VST3 controls are normalised in Ardour: only the
-- parameters with a linear mapping are set there.
WANT = {
  StereoLV2 = { decay = 5.0, predelay = 120, tone = 30, focus = 70, mix = 60, lowcut = 200, mudfreq = 500,
                mudgain = -6, highcut = 8000, type = 2, macro = 7, bypass = 0 },
  MonoLV2   = { decay = 3.0, predelay = 20, tone = 80, focus = 10, mix = 45, lowcut = 80, mudfreq = 900,
                mudgain = -1.5, highcut = 15000, type = 1, macro = 2, bypass = 0 },
  StereoVST3 = { type = 2, macro = 7, mix = 60, tone = 30 },
  MonoVST3   = { type = 3, macro = 1, mix = 45, tone = 80 },
}
VST3_NORMALISED = { type = function(v) return v / 3 end, macro = function(v) return v / 9 end,
                    mix = function(v) return v / 100 end, tone = function(v) return v / 100 end }
VST3_LABEL = { type = "Type", macro = "Macro", mix = "Mix", tone = "Tone" }

function port_control(pi, index)
  return pi:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, index), false)
end

-- The control of a plug-in's input parameter with this label, and its index.
function control_by_label(proc, label)
  local pi = proc:to_insert()
  local plug = pi:plugin(0)
  for i = 0, plug:parameter_count() - 1 do
    if plug:parameter_is_input(i) and plug:parameter_is_control(i) and plug:parameter_label(i) == label then
      return port_control(pi, i), i
    end
  end
  return nil
end

-- The menu items in value order, each shown as "label" if its value is its index, else
-- "label=value" (which fails the comparison with the expected names).
function scale_point_names(d)
  local names = {}
  local ok, sp = pcall(function() return ARDOUR.LuaAPI.desc_scale_points(d) end)
  if ok then for k, v in pairs(sp) do names[#names + 1] = { k, v } end end
  table.sort(names, function(a, b) return a[2] < b[2] end)
  local out = {}
  for i, e in ipairs(names) do out[#out + 1] = (e[2] == i - 1) and e[1] or (e[1] .. "=" .. e[2]) end
  return out
end

-- Prints Ardour's view of the twelve LV2 controls and checks it against LV2_PORTS and
-- the values in want (nil: the defaults).
function check_lv2_controls(where, proc, want)
  local pi = proc:to_insert()
  local plug = pi:plugin(0)
  local count = 0
  for i = 0, plug:parameter_count() - 1 do
    if plug:parameter_is_input(i) and plug:parameter_is_control(i) and i >= 9 then count = count + 1 end
  end
  check(count == 12, where .. ": " .. count .. " LV2 controls after the framework's ports, expected 12")
  for k, p in ipairs(LV2_PORTS) do
    local index = 8 + k
    local ok, pd = plug:get_parameter_descriptor(index, ARDOUR.ParameterDescriptor())
    local d = pd[2]
    local c = port_control(pi, index)
    if not check(not c:isnil(), where .. ": no control for port " .. index) then goto continue end
    local value = c:get_value()
    local items = scale_point_names(d)
    print(string.format("  %-12s port %2d %-16s value=%-8.6g unit-format='%s' range=[%g..%g] default=%g enum=%s toggled=%s integer=%s items={%s}",
      where, index, d.label, value, d.print_fmt, d.lower, d.upper, d.normal, tostring(d.enumeration),
      tostring(d.toggled), tostring(d.integer_step), table.concat(items, ", ")))
    check(d.label == p.label, where .. ": port " .. index .. " is '" .. tostring(d.label) .. "', expected '" .. p.label .. "'")
    local expected = want and want[p.id] or p.def
    check(near(value, expected), string.format("%s: %s reads %g, expected %g", where, p.label, value, expected))
    check(near(d.lower, p.lo) and near(d.upper, p.hi) and near(d.normal, p.def),
      where .. ": " .. p.label .. " range/default")
    if p.unit then
      check(d.print_fmt:sub(-#p.unit) == p.unit, where .. ": " .. p.label .. " unit format '" .. d.print_fmt .. "'")
    end
    if p.items then
      check(d.enumeration and d.integer_step, where .. ": " .. p.label .. " is not a menu of integers")
      check(table.concat(items, "|") == table.concat(p.items, "|"), where .. ": " .. p.label .. " menu items {" .. table.concat(items, ", ") .. "}")
    else
      check(not d.enumeration, where .. ": " .. p.label .. " is a menu")
    end
    check((p.toggled or false) == d.toggled, where .. ": " .. p.label .. " toggled=" .. tostring(d.toggled))
    ::continue::
  end
end

function check_vst3_controls(where, proc, want)
  for id, v in pairs(want) do
    local c = control_by_label(proc, VST3_LABEL[id])
    if check(c ~= nil, where .. ": no VST3 control " .. VST3_LABEL[id]) then
      local value = c:get_value()
      print(string.format("  %-12s %-6s normalised=%.6g (expected %.6g)", where, VST3_LABEL[id], value, VST3_NORMALISED[id](v)))
      check(near(value, VST3_NORMALISED[id](v), 1e-4), string.format("%s: VST3 %s reads %g, expected %g", where, id, value, VST3_NORMALISED[id](v)))
    end
  end
end

function vell_on(route)
  local p = route:nth_plugin(1) -- after the test signal
  if p:isnil() or p:display_name() ~= "Vell" then return nil end
  return p
end

function read_file(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local s = f:read("a")
  f:close()
  return s
end

-- Base64 (RFC 4648), as Ardour stores a VST3 state.
function base64_decode(s)
  local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
  local out, bits, n = {}, 0, 0
  for ch in s:gmatch("[%w%+/]") do
    bits = (bits << 6) | (alphabet:find(ch, 1, true) - 1)
    n = n + 6
    if n >= 8 then n = n - 8; out[#out + 1] = string.char((bits >> n) & 0xff) end
  end
  return table.concat(out)
end

-- The framework's base64 ("<size>.<digits>", 6 bits per digit, least significant first), as
-- the LV2 state string holds the plug-in's state.
function juce_base64_decode(s)
  local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
  local size, digits = s:match("^(%d+)%.(.*)$")
  if not size then return nil end
  local out, acc, n = {}, 0, 0
  for ch in digits:gmatch(".") do
    local d = alphabet:find(ch, 1, true)
    if not d then return nil end
    acc = acc | ((d - 1) << n)
    n = n + 6
    while n >= 8 do out[#out + 1] = string.char(acc & 0xff); acc = acc >> 8; n = n - 8 end
  end
  return table.concat(out):sub(1, tonumber(size))
end

-- The parameter values in the plug-in's state (its XML: <PARAM id="decay" value="5.0"/>).
function state_values(blob)
  local values = {}
  if blob then for id, v in blob:gmatch('<PARAM id="(%w+)" value="([^"]+)"') do values[id] = tonumber(v) end end
  return values
end

-- Checks the plug-in state of every Vell in the saved session file against WANT.
function check_saved_states(where, session_file)
  local xml = read_file(session_file)
  if not check(xml ~= nil, where .. ": cannot read " .. session_file) then return end
  local dir = session_file:match("^(.*)/[^/]*$")
  for _, t in ipairs(TRACKS) do
    local at = xml:find('<Route [^>]*name="' .. t.name .. '"')
    if check(at ~= nil, where .. ": no route " .. t.name .. " in the session file") then
      local pat, _, pid, ptype = xml:find('<Processor id="(%d+)" name="Vell"[^>]*type="(%w+)"', at)
      local blob = nil
      if ptype == "lv2" then
        local sdir = xml:match('state%-dir="([^"]+)"', pat)
        local ttl = sdir and read_file(dir .. "/plugins/" .. pid .. "/" .. sdir .. "/state.ttl")
        local str = ttl and ttl:match('vell:StateString> "([^"]+)"')
        blob = str and juce_base64_decode(str)
      elseif ptype == "vst3" then
        local chunk = xml:match("<chunk>([^<]+)</chunk>", pat)
        blob = chunk and base64_decode(chunk)
      end
      check(ptype == (t.lv2 and "lv2" or "vst3"), where .. ": " .. t.name .. " holds a " .. tostring(ptype) .. " Vell")
      local values = state_values(blob)
      local shown = {}
      for id, v in pairs(WANT[t.name]) do
        shown[#shown + 1] = id .. "=" .. tostring(values[id])
        check(near(values[id], v), string.format("%s: %s state %s=%s, expected %g", where, t.name, id, tostring(values[id]), v))
      end
      table.sort(shown)
      print(string.format("  %-12s plug-in state: %s", t.name, table.concat(shown, " ")))
    end
  end
end

-- Reads a WAV file written by Ardour's export and checks it: finite samples, the burst, and a
-- reverb tail after it. Prints the levels.
function check_export(path, seconds)
  local b = read_file(path)
  if not check(b ~= nil and b:sub(1, 4) == "RIFF" and b:sub(9, 12) == "WAVE", "export: no WAV file at " .. path) then return end
  local i, fmt, data = 13, nil, nil
  while i + 8 <= #b do
    local id, size = b:sub(i, i + 3), string.unpack("<I4", b, i + 4)
    if id == "fmt " then fmt = { string.unpack("<I2I2I4I4I2I2", b, i + 8) } end
    if id == "data" then data = { i + 8, math.min(size, #b - i - 7) } end
    i = i + 8 + size + (size % 2)
  end
  if not check(fmt and data, "export: no fmt or data chunk") then return end
  local tag, chans, rate, bits = fmt[1], fmt[2], fmt[3], fmt[6]
  if tag == 0xFFFE then tag = string.unpack("<I2", b, b:find("fmt ", 1, true) + 8 + 24) end
  local code, scale
  if tag == 3 and bits == 32 then code, scale = "<f", 1
  elseif tag == 1 and bits == 16 then code, scale = "<i2", 32768
  elseif tag == 1 and bits == 24 then code, scale = "<i3", 8388608
  elseif tag == 1 and bits == 32 then code, scale = "<i4", 2147483648
  else fail("export: unexpected format " .. tag .. "/" .. bits); return end
  local width = bits // 8
  local frames = data[2] // (width * chans)
  local finite, peak = true, 0
  local function rms(t0, t1)
    local s, n = 0, 0
    for f = math.floor(t0 * rate), math.min(frames, math.floor(t1 * rate)) - 1 do
      for c = 0, chans - 1 do
        local x = string.unpack(code, b, data[1] + (f * chans + c) * width) / scale
        if x ~= x or x == math.huge or x == -math.huge then finite = false; x = 0 end
        peak = math.max(peak, math.abs(x))
        s = s + x * x; n = n + 1
      end
    end
    return 20 * math.log(math.max(1e-12, math.sqrt(s / math.max(1, n))), 10)
  end
  local burst, early, tail, late = rms(0, 0.25), rms(0.3, 1), rms(1, 2), rms(2, seconds)
  print(string.format("export %s: %d ch, %d Hz, %d bit, %.2f s, finite=%s, peak=%.3f, rms 0-0.25 s %.1f dBFS, 0.3-1 s %.1f, 1-2 s %.1f, 2-%g s %.1f",
    path:match("[^/]*$"), chans, rate, bits, frames / rate, tostring(finite), peak, burst, early, tail, seconds, late))
  check(frames >= (seconds - 0.1) * rate, "export: too short")
  check(finite, "export: samples that are not finite")
  check(peak > 0.01 and peak < 4, "export: peak " .. peak)
  check(burst > -40, "export: no burst")
  check(tail > -90 and tail < burst, "export: no reverb tail after the burst (1-2 s at " .. tail .. " dBFS)")
end
