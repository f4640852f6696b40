# The product's one version, the CMake project version, as every file of the product says it:
# a header for the programs' own texts (the window's footer, vorn.exe --version) and a version
# resource in each program and in the library, which Explorer's Properties, the installed-apps
# list and Windows Installer read. Included by the top-level CMakeLists.txt, so that every
# folder of the build may call vorn_version_resource.
set(vorn_version_dir ${CMAKE_BINARY_DIR}/assets/version/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${vorn_version_dir}/product/version.h @ONLY)
add_library(vorn_version INTERFACE)
target_include_directories(vorn_version INTERFACE ${vorn_version_dir})

set(vorn_company "dovrel prod.")
set(vorn_resource_template ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)
set(vorn_manifest_template ${CMAKE_CURRENT_LIST_DIR}/program.manifest.in)

# vorn_version_resource(TARGET DESCRIPTION text [MANIFEST] [PER_MONITOR_DPI]): links a version
# resource for the target's file into the target; MANIFEST adds the application manifest of a
# program, PER_MONITOR_DPI declares in it that the program scales its windows per monitor.
function(vorn_version_resource target)
  cmake_parse_arguments(V "MANIFEST;PER_MONITOR_DPI" "DESCRIPTION" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set(file_name ${output_name}.dll)
    set(file_type VFT_DLL)
  else()
    set(file_name ${output_name}.exe)
    set(file_type VFT_APP)
  endif()
  set(description ${V_DESCRIPTION})
  set(manifest_line "")
  if(V_MANIFEST)
    set(dpi_settings "")
    if(V_PER_MONITOR_DPI)
      # Per-monitor (v2) where Windows 10 knows it, per monitor before that; the program's own
      # run-time call stays for a system that takes neither from the manifest.
      string(CONCAT dpi_settings
        "\n      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>"
        "\n      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>")
    endif()
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${file_name}.manifest)
    configure_file(${vorn_manifest_template} ${manifest} @ONLY)
    # Identifier 1 of type 24: the manifest the loader applies when it starts the program.
    set(manifest_line "1 24 \"${manifest}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${vorn_resource_template} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(V_MANIFEST)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${manifest})
  endif()
endfunction()
