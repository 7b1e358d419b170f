# relaydex-node and the systemd units for nodes whose BBS runs in an emulator
# or a virtual machine, beside the program in the build tree and installed.
include(${CMAKE_CURRENT_LIST_DIR}/node_files.cmake)
set(RELAYDEX_EMULATOR_DIR ${CMAKE_CURRENT_LIST_DIR})

# In the build tree the templates lie beside the built programs, in systemd/.
relaydex_configure_node_files(${RELAYDEX_EMULATOR_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR})

install(PROGRAMS $<TARGET_FILE:relaydex-node> DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/relaydex-node.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(CODE "
  include(\"${RELAYDEX_EMULATOR_DIR}/node_files.cmake\")
  set(bindir \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${bindir}\")
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/\${bindir}\")
  endif()
  set(unitdir \"${CMAKE_INSTALL_DATADIR}/relaydex/systemd\")
  if(NOT IS_ABSOLUTE \"\${unitdir}\")
    set(unitdir \"\${CMAKE_INSTALL_PREFIX}/\${unitdir}\")
  endif()
  set(staged \"${CMAKE_BINARY_DIR}/emulator-install\")
  relaydex_configure_node_files(\"${RELAYDEX_EMULATOR_DIR}\" \"\${staged}\" \"\${bindir}\")
  file(INSTALL \"\${staged}/systemd/relaydex-node@.service\" \"\${staged}/systemd/relaydex-node@.path\"
       \"\${staged}/systemd/relaydex-node@.timer\"
       DESTINATION \"\${unitdir}\")
")
install(FILES ${RELAYDEX_EMULATOR_DIR}/node.conf.example
        DESTINATION ${CMAKE_INSTALL_DATADIR}/relaydex)

if(RELAYDEX_TESTS)
  set(node_test_env
    "RELAYDEX_NODE=$<TARGET_FILE:relaydex-node>"
    "RELAYDEX_DEMO_NODE=$<TARGET_FILE:relaydex-demo-node>"
    "RELAYDEX_UNIT_TEMPLATES=${CMAKE_BINARY_DIR}/systemd"
    "RELAYDEX_NODE_EXAMPLE=${RELAYDEX_EMULATOR_DIR}/node.conf.example")
  foreach(case IN ITEMS two-lines-once second-pass-adds-nothing call-during-a-pass
                        one-run-at-a-time failing-line line-without-calls display-level-above-warnings
                        missing-node-file
                        no-lines bad-line usage example-file hanging-converter
                        locked-retry watch node-file-syntax refused-node-files
                        version-and-help web-page web-page-made-by-relaydex-history)
    add_test(NAME emulator.node.${case}
             COMMAND bash ${RELAYDEX_EMULATOR_DIR}/tests/node_test.sh ${case})
    set_tests_properties(emulator.node.${case} PROPERTIES
      ENVIRONMENT "${node_test_env}" TIMEOUT 60 SKIP_RETURN_CODE 77)
  endforeach()
  foreach(case IN ITEMS system user unmapped-drive concord-forms installed)
    add_test(NAME emulator.units.${case}
             COMMAND bash ${RELAYDEX_EMULATOR_DIR}/tests/units_test.sh ${case})
    set_tests_properties(emulator.units.${case} PROPERTIES
      ENVIRONMENT "${node_test_env}" TIMEOUT 60 SKIP_RETURN_CODE 77)
  endforeach()
  add_test(NAME emulator.dosbox COMMAND bash ${RELAYDEX_EMULATOR_DIR}/tests/dosbox_test.sh)
  set_tests_properties(emulator.dosbox PROPERTIES
    ENVIRONMENT "${node_test_env}" TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()
