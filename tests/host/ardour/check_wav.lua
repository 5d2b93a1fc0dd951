-- Step 3 (ardour7-lua as a plain Lua interpreter): checks the file ardour7-export wrote
-- (32-bit float, so that "finite" means something), as reopen.lua checks its own export.
dofile(os.getenv("VELL_ARDOUR_SCRIPTS") .. "/common.lua")
check_export(os.getenv("VELL_WAV"), 4)
print(failures == 0 and "VELL EXPORT OK" or ("VELL EXPORT FAILED: " .. failures))
