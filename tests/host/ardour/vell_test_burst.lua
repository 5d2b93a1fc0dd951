ardour {
	["type"]    = "dsp",
	name        = "Vell Test Burst",
	category    = "Utility",
	license     = "MIT",
	author      = "Quorvane",
	description = [[Test signal for the Vell round trip: a 0.25 s noise burst at transport 0, then silence, so that an export shows the reverb's tail.]]
}
function dsp_ioconfig () return { { audio_in = -1, audio_out = -1 } } end
local rate = 48000
local seed = 1
function dsp_init (r) rate = r end
function dsp_run (ins, outs, n_samples)
	local pos = Session:transport_sample ()
	local rolling = Session:transport_rolling ()
	for c = 1, #outs do
		local o = outs[c]:array ()
		for s = 1, n_samples do
			local p = pos + s - 1
			if rolling and p >= 0 and p < rate / 4 then
				seed = (seed * 1103515245 + 12345) % 2147483648
				o[s] = (seed / 2147483648 - 0.5) * 0.5
			else
				o[s] = 0
			end
		end
	end
end
