-- Ardour's view of the bundle's presets: Vell inserted into a new session on the Dummy
-- backend; prints every preset Ardour lists and whether Ardour loads each one.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no dummy backend")
backend:set_sample_rate (48000)
backend:set_buffer_size (512)
assert (AudioEngine:start (false) == 0, "engine start failed")
Session = create_session (os.getenv ("VELL_SESSION_DIR"), "presets", 48000)
assert (Session, "create_session failed")
local p = ARDOUR.LuaAPI.new_plugin (Session, os.getenv ("VELL_LV2_URI"), ARDOUR.PluginType.LV2, "")
assert (not p:isnil (), "Vell not found")
local plugin = p:to_insert ():plugin (0)
for preset in plugin:get_info ():get_presets (false):iter () do
  print ("PRESET " .. preset.label .. " LOADS " .. tostring (plugin:load_preset (preset)))
end
close_session ()
print ("DONE")
