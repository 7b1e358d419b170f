# The unit templates of relaydex-node, with the directory of the program
# filled in; used for the build tree at configure time and again at install
# time, when the install prefix is known.
function(relaydex_configure_node_files source_dir out_dir bindir)
  set(RELAYDEX_NODE_BINDIR "${bindir}")
  foreach(unit relaydex-node@.service relaydex-node@.path relaydex-node@.timer)
    configure_file("${source_dir}/systemd/${unit}.in" "${out_dir}/systemd/${unit}" @ONLY)
  endforeach()
endfunction()
