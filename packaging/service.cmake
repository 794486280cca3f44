# The headless station as a system service: the unit template, its user and group, the
# production settings it reads, and the maintainer scripts that create the user and give an
# adapter plugged in already its access.
set(RFTOOL_SERVICE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/service")

install(FILES "${RFTOOL_SERVICE_DIR}/zel417x-rftest@.service" DESTINATION lib/systemd/system)
install(FILES "${RFTOOL_SERVICE_DIR}/zel417x-rftool.sysusers"
    DESTINATION lib/sysusers.d RENAME zel417x-rftool.conf)
# Always there, so the unit can always name it; dpkg keeps a line's edits on upgrade.
install(FILES "${RFTOOL_SERVICE_DIR}/production.ini" DESTINATION /etc/zel417x-rftool)

list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${RFTOOL_SERVICE_DIR}/conffiles"
    "${RFTOOL_SERVICE_DIR}/postinst"
    "${RFTOOL_SERVICE_DIR}/prerm"
    "${RFTOOL_SERVICE_DIR}/postrm")
# Scripts 0755 and conffiles 0644 whatever the checkout's modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
