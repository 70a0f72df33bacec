# zn_add_program(NAME SOURCES src... LIBS lib... FILES runtime-file...)
# A program of the product: built into the program folder together with the
# files it needs next to it, installed into the installed program folder with
# a launcher in bin/. The files are listed in NAME.files beside them: where a
# user cannot write the program folder, each user gets copies of them in a
# folder of their own.
function(zn_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;FILES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZN_PROGRAM_DIR})
  set(seed_list "")
  foreach(file ${ARG_FILES})
    get_filename_component(base ${file} NAME)
    string(APPEND seed_list "${base}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${ZN_PROGRAM_DIR}/${name}.files CONTENT "${seed_list}")
  install(FILES ${ZN_PROGRAM_DIR}/${name}.files DESTINATION ${ZN_INSTALL_PROGRAM_DIR})
  foreach(file ${ARG_FILES})
    get_filename_component(base ${file} NAME)
    add_custom_command(TARGET ${name} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different
                               ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${ZN_PROGRAM_DIR}/${base})
    install(FILES ${file} DESTINATION ${ZN_INSTALL_PROGRAM_DIR})
  endforeach()
  install(TARGETS ${name} RUNTIME DESTINATION ${ZN_INSTALL_PROGRAM_DIR})
  # The launcher is a link: the program finds its folder through the link's target.
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"../${ZN_INSTALL_PROGRAM_DIR}/${name}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\" SYMBOLIC)")
endfunction()
