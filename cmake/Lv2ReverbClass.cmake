# Script: mark the plug-in in an LV2 dsp.ttl as a reverb (lv2:ReverbPlugin) as well as an lv2:Plugin.
file(READ "${TTL_FILE}" ttl)
if(NOT ttl MATCHES "lv2:ReverbPlugin")
    string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:ReverbPlugin, lv2:Plugin ;" patched "${ttl}")
    if(patched STREQUAL ttl)
        message(FATAL_ERROR "No plug-in class found in ${TTL_FILE}")
    endif()
    file(WRITE "${TTL_FILE}" "${patched}")
endif()
