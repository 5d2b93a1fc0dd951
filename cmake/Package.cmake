# The Debian package, made by CMake's own packaging (cpack -G DEB) from the install rules
# below: the plug-in bundles where Linux hosts look for them, the Standalone app as
# /usr/bin/vell with a desktop entry and an icon, vell-render with its manual page.
#
#   cmake --build build --target vell_package     ->  build/package/vell_<version>_amd64.deb
#
# Only the manual pages and the icons are part of the normal build (a second each); the
# package itself is made by the target above, which the main command and the tests run.

find_program(VELL_HELP2MAN help2man)
find_program(VELL_GZIP gzip)
find_program(VELL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT VELL_HELP2MAN OR NOT VELL_GZIP OR NOT VELL_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "The package needs help2man, gzip and dpkg-shlibdeps (dpkg-dev): run tools/setup-deps.sh")
endif()

set(VELL_PACKAGE_MAINTAINER "Quorvane <packages@quorvane.audio>")
set(VELL_PACKAGE_FILES_DIR "${CMAKE_CURRENT_BINARY_DIR}/package-files")
set(VELL_PACKAGING_DIR "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
set(VELL_ICON_SIZES 48 128 256)

# Manual pages, gzip-compressed as Debian installs them (-n: no name or time stamp inside, so
# the same page gives the same bytes). vell-render's page is written from its own --help and
# --version, so it cannot fall behind the options; the include file adds the sections --help
# has no room for. The Standalone app has two options; its short page is kept by hand.
add_custom_command(
    OUTPUT "${VELL_PACKAGE_FILES_DIR}/vell-render.1.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${VELL_PACKAGE_FILES_DIR}"
    COMMAND "${VELL_HELP2MAN}" --no-info --section=1 "--manual=User Commands"
            "--include=${VELL_PACKAGING_DIR}/vell-render.h2m"
            "--output=${VELL_PACKAGE_FILES_DIR}/vell-render.1" $<TARGET_FILE:vell-render>
    COMMAND "${VELL_GZIP}" -9nf "${VELL_PACKAGE_FILES_DIR}/vell-render.1"
    DEPENDS vell-render "${VELL_PACKAGING_DIR}/vell-render.h2m"
    VERBATIM)
add_custom_command(
    OUTPUT "${VELL_PACKAGE_FILES_DIR}/vell.1.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${VELL_PACKAGE_FILES_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${VELL_PACKAGING_DIR}/vell.1" "${VELL_PACKAGE_FILES_DIR}/vell.1"
    COMMAND "${VELL_GZIP}" -9nf "${VELL_PACKAGE_FILES_DIR}/vell.1"
    DEPENDS "${VELL_PACKAGING_DIR}/vell.1"
    VERBATIM)

# The changelog Debian asks every package to carry, with the project's version filled in.
configure_file("${VELL_PACKAGING_DIR}/changelog.in" "${VELL_PACKAGE_FILES_DIR}/changelog" @ONLY)
add_custom_command(
    OUTPUT "${VELL_PACKAGE_FILES_DIR}/changelog.gz"
    COMMAND "${VELL_GZIP}" -9nkf "${VELL_PACKAGE_FILES_DIR}/changelog"
    DEPENDS "${VELL_PACKAGE_FILES_DIR}/changelog"
    VERBATIM)

# The application icon, drawn by the artwork tool from the panel's own parts.
set(vell_icon_files "")
foreach(size IN LISTS VELL_ICON_SIZES)
    set(icon "${VELL_PACKAGE_FILES_DIR}/icons/${size}x${size}/vell.png")
    add_custom_command(
        OUTPUT "${icon}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${VELL_PACKAGE_FILES_DIR}/icons/${size}x${size}"
        COMMAND vell_draw_backplate --icon ${size} "${icon}"
        DEPENDS vell_draw_backplate
        VERBATIM)
    list(APPEND vell_icon_files "${icon}")
endforeach()

add_custom_target(vell_package_files ALL DEPENDS
    "${VELL_PACKAGE_FILES_DIR}/vell-render.1.gz"
    "${VELL_PACKAGE_FILES_DIR}/vell.1.gz"
    "${VELL_PACKAGE_FILES_DIR}/changelog.gz"
    ${vell_icon_files})

# Install rules. Relative destinations: the package installs under /usr, a by-hand
# `cmake --install` under CMAKE_INSTALL_PREFIX.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(vell_data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Plug-in modules are loaded, not run: 0644 like every other file in the bundles.
install(DIRECTORY "$<TARGET_FILE_DIR:Vell_LV2>" DESTINATION lib/lv2
        FILE_PERMISSIONS ${vell_data_permissions})
install(DIRECTORY "${VELL_ARTEFACTS_DIR}/VST3/Vell.vst3" DESTINATION lib/vst3
        FILE_PERMISSIONS ${vell_data_permissions})
if(TARGET VellVst3Presets)
    install(DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/vst3-presets/" DESTINATION share/vst3/presets/Quorvane/Vell
            FILE_PERMISSIONS ${vell_data_permissions}
            FILES_MATCHING PATTERN "*.vstpreset")
endif()

# Lower-case program names, as commands on Linux are spelled.
install(PROGRAMS "$<TARGET_FILE:Vell_Standalone>" DESTINATION bin RENAME vell)
install(PROGRAMS "$<TARGET_FILE:vell-render>" DESTINATION bin)

install(FILES "${VELL_PACKAGING_DIR}/vell.desktop" DESTINATION share/applications)
foreach(size IN LISTS VELL_ICON_SIZES)
    install(FILES "${VELL_PACKAGE_FILES_DIR}/icons/${size}x${size}/vell.png"
            DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES "${VELL_PACKAGE_FILES_DIR}/vell-render.1.gz" "${VELL_PACKAGE_FILES_DIR}/vell.1.gz"
        DESTINATION share/man/man1)
install(FILES "${VELL_PACKAGING_DIR}/copyright" "${VELL_PACKAGE_FILES_DIR}/changelog.gz"
        DESTINATION share/doc/vell)

# Strip what the package ships the way Debian's own tools do (debug sections, .comment and
# .note; for the modules also the symbols nothing links against). Runs last, after every
# file above is in place, and only for a stripped install (cpack asks for one).
set(vell_strip_code [[
    if(CMAKE_INSTALL_DO_STRIP)
        set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
        file(GLOB_RECURSE modules "${root}/lib/lv2/Vell.lv2/*.so" "${root}/lib/vst3/Vell.vst3/*.so")
        foreach(file IN LISTS modules ITEMS "${root}/bin/vell" "${root}/bin/vell-render")
            if(file MATCHES "[.]so$")
                set(extra --strip-unneeded)
            else()
                set(extra "")
            endif()
            execute_process(COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note ${extra} "${file}"
                            RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "cannot strip ${file}")
            endif()
        endforeach()
    endif()
]])
string(CONFIGURE "${vell_strip_code}" vell_strip_code @ONLY)
install(CODE "${vell_strip_code}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vell)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${VELL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "true-stereo vocal reverb plug-in (LV2, VST3, standalone)")
set(CPACK_PACKAGE_DESCRIPTION [[
Vell by Quorvane is a true-stereo vocal reverb: four algorithms (Vocal
Plate, Chamber, Vocal Hall, Air), a ten-step size macro, decay,
pre-delay, tone, vocal focus and mix, and low cut, low-mid mud cut and
high cut filters on the wet signal.
.
This package contains the LV2 and VST3 plug-ins, the standalone
application (JACK or ALSA) and vell-render, which renders audio
files through the reverb from the command line.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/package")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvane.audio")
# Library dependencies are read from the binaries by dpkg-shlibdeps. JACK is not among them:
# the framework opens libjack only when the Standalone app is switched to JACK.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

# Makes the package from a complete build: every installed file is a dependency.
set(vell_package_depends Vell_VST3 Vell_LV2 Vell_Standalone vell-render vell_package_files)
if(TARGET VellVst3Presets)
    list(APPEND vell_package_depends VellVst3Presets)
endif()
add_custom_target(vell_package
    COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB --config "${CMAKE_CURRENT_BINARY_DIR}/CPackConfig.cmake"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    COMMENT "Making the Debian package in ${CPACK_PACKAGE_DIRECTORY}"
    VERBATIM)
add_dependencies(vell_package ${vell_package_depends})

# The package made and unpacked into a scratch folder in the build tree (never installed),
# then checked: lintian, the file list, the binaries' hardening, lilv and the framework's VST3 hosting loading the
# unpacked plug-ins, the unpacked vell-render running. The scratch folder is removed last.
if(VELL_BUILD_TESTS)
    set(vell_scratch "${CMAKE_CURRENT_BINARY_DIR}/package-test")
    set(vell_check "${CMAKE_CURRENT_SOURCE_DIR}/tests/package/check_package.sh")
    if(TARGET VellVst3Presets)
        set(vell_with_presets 1)
    else()
        set(vell_with_presets 0)
    endif()

    add_test(NAME package_made_by_cpack
        COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/package/make_package.sh"
                "${CMAKE_CURRENT_BINARY_DIR}" "${vell_scratch}" "${PROJECT_VERSION}")
    set_tests_properties(package_made_by_cpack PROPERTIES FIXTURES_SETUP vell_package TIMEOUT 600)

    add_test(NAME package_lintian_reports_no_errors
        COMMAND sh "${vell_check}" lintian "${vell_scratch}" "${PROJECT_VERSION}")
    add_test(NAME package_holds_the_expected_files
        COMMAND sh "${vell_check}" files "${vell_scratch}" "${PROJECT_VERSION}"
                "$<TARGET_FILE_DIR:Vell_LV2>" "${VELL_ARTEFACTS_DIR}/VST3/Vell.vst3" ${vell_with_presets})
    add_test(NAME package_lv2_listed_by_lilv
        COMMAND sh "${vell_check}" lv2 "${vell_scratch}" "${PROJECT_VERSION}" "${VELL_LV2_URI}"
                "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/lilv_lists_bundle.sh")
    add_test(NAME package_programs_run
        COMMAND sh "${vell_check}" programs "${vell_scratch}" "${PROJECT_VERSION}")
    add_test(NAME package_binaries_hardened
        COMMAND sh "${vell_check}" hardening "${vell_scratch}" "${PROJECT_VERSION}")
    # The in-project host test, pointed at the unpacked VST3 bundle.
    add_test(NAME package_vst3_loads_through_host
        COMMAND vell_host_tests --gtest_filter=HostVst3.*)
    set_tests_properties(package_vst3_loads_through_host PROPERTIES
        ENVIRONMENT "${VELL_TEST_ENVIRONMENT};VELL_VST3_BUNDLE=${vell_scratch}/root/usr/lib/vst3/Vell.vst3")
    set_tests_properties(package_lintian_reports_no_errors package_holds_the_expected_files
                         package_lv2_listed_by_lilv package_programs_run package_binaries_hardened
                         package_vst3_loads_through_host
        PROPERTIES FIXTURES_REQUIRED vell_package TIMEOUT 300)

    add_test(NAME package_scratch_removed COMMAND "${CMAKE_COMMAND}" -E rm -rf "${vell_scratch}")
    set_tests_properties(package_scratch_removed PROPERTIES FIXTURES_CLEANUP vell_package)
endif()
