# What `cmake --install` puts where (prefix /usr for the packages). The app's own binary and its
# camera module sit together in lib/fieldbook/: the app looks for the module beside its real
# path, and bin/fieldbook is a link to it. Units, icons rendered to PNG and man pages are added
# by scripts/package.sh.
include(GNUInstallDirs)

set(FB_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(FB_APP_LIBDIR lib/fieldbook) # private to the app: no multiarch triplet

install(TARGETS fieldbook RUNTIME DESTINATION ${FB_APP_LIBDIR} COMPONENT app)
if(TARGET fieldbook_device_camera)
    install(TARGETS fieldbook_device_camera LIBRARY DESTINATION ${FB_APP_LIBDIR} COMPONENT app)
endif()
install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    file(CREATE_LINK ../${FB_APP_LIBDIR}/fieldbook \"\${bindir}/fieldbook\" SYMBOLIC)
    message(STATUS \"Installing: \${bindir}/fieldbook -> ../${FB_APP_LIBDIR}/fieldbook\")"
    COMPONENT app)
install(FILES ${FB_PACKAGING_DIR}/fieldbook.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
install(FILES ${FB_PACKAGING_DIR}/io.github.fieldbook.Fieldbook.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT app)
install(FILES ${FB_PACKAGING_DIR}/icons/fieldbook.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT app)

install(TARGETS fieldbook-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/server/worlds/demo.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fieldbook-server/examples COMPONENT server)
