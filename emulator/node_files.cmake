# relaydex-node and its unit templates, with the directories they name filled
# in; used for the build tree at configure time and again at install time,
# when the install prefix is known.
function(relaydex_configure_node_files source_dir out_dir bindir unit_templates)
  set(RELAYDEX_NODE_BINDIR "${bindir}")
  set(RELAYDEX_UNIT_TEMPLATES "${unit_templates}")
  configure_file("${source_dir}/relaydex-node.in" "${out_dir}/relaydex-node" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
  foreach(unit relaydex-node@.service relaydex-node@.path relaydex-node@.timer)
    configure_file("${source_dir}/systemd/${unit}.in" "${out_dir}/systemd/${unit}" @ONLY)
  endforeach()
endfunction()
