# PipeWire's ALSA plugin for the tests through a private PipeWire, unpacked into the build
# tree from the pipewire-alsa package of the installed libpipewire's version: installing that
# package would remove PulseAudio. Sets TERMDEMO_PIPEWIRE_ALSA_DIR to the plugin's folder.

set(root ${PROJECT_BINARY_DIR}/pipewire-alsa)
file(GLOB_RECURSE plugin ${root}/libasound_module_pcm_pipewire.so)
if(NOT plugin)
  execute_process(COMMAND dpkg-query -W -f=\${Version} libpipewire-0.3-0
                  OUTPUT_VARIABLE version RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND version)
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/download)
    execute_process(COMMAND apt-get download pipewire-alsa=${version}
                    WORKING_DIRECTORY ${root}/download RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_VARIABLE error)
    file(GLOB package ${root}/download/pipewire-alsa_*.deb)
    if(package)
      execute_process(COMMAND dpkg-deb -x ${package} ${root})
      file(GLOB_RECURSE plugin ${root}/libasound_module_pcm_pipewire.so)
    endif()
  else()
    set(error "libpipewire-0.3-0 is not installed")
  endif()
  if(NOT plugin)
    message(WARNING "PipeWire's ALSA plugin could not be unpacked into ${root} (${error}); "
                    "the tests through it will fail until it is.")
  endif()
endif()
if(plugin)
  list(GET plugin 0 plugin)
  get_filename_component(TERMDEMO_PIPEWIRE_ALSA_DIR ${plugin} DIRECTORY)
else()
  set(TERMDEMO_PIPEWIRE_ALSA_DIR ${root}/missing)
endif()
