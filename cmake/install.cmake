# Where `cmake --install` puts the agent and its companions, and the Debian
# package made from that (cpack -G DEB in the build directory).
include(GNUInstallDirs)
# The agent starts faultpost from its own folder: both go to sbin.
install(TARGETS Orvagent faultpost RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(TARGETS tarvikctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS runprobe LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarvik)
if(TARGET tarvik-tray)
  install(TARGETS tarvik-tray RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tarvik.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tarvik.default DESTINATION /etc/default RENAME tarvik)
# Manual pages and the changelog are installed compressed, as Debian keeps them.
foreach(page Orvagent.8 tarvikctl.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page}.gz
                     COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/${page} > ${CMAKE_BINARY_DIR}/${page}.gz
                     DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${page})
  list(APPEND packed_pages ${CMAKE_BINARY_DIR}/${page}.gz)
endforeach()
add_custom_target(packed_pages ALL DEPENDS ${packed_pages})
install(FILES ${CMAKE_BINARY_DIR}/Orvagent.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${CMAKE_BINARY_DIR}/tarvikctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvik)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${doc_dir})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VERSION 2.0.0.6)
set(CPACK_PACKAGE_CONTACT "Tarvik developers <developers@tarvik.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LAN monitoring agent with block lists and a web GUI")
set(CPACK_PACKAGE_DESCRIPTION "Tarvik watches every frame on the computer's adapters, keeps a live\npicture of the LAN's computers and connections, raises alerts, cuts\nconnections its block lists forbid, and serves its GUI from its own\nweb server.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/prerm
    ${CMAKE_SOURCE_DIR}/packaging/postrm ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
