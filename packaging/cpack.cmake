# The Debian package, built by scripts/package (cpack -G DEB).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Norvane maintainers")
set(CPACK_PACKAGE_CONTACT "Norvane maintainers <maintainers@users.noreply.c-seed-e45bee8f.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer of where the ACPI firmware tables lie in physical memory")
set(CPACK_PACKAGE_DESCRIPTION
"Norvane is a small desktop tool that finds the ACPI Root System Description
Pointer (RSDP) in the BIOS area 0xF0000-0xFFFFF of physical memory, or at the
address the firmware gave the kernel, lists its fields, and shows a tree of
the system description tables that the RSDT and the XSDT point to, each by
its signature and physical address, with the FACS and the DSDT under the
FADT. The tree can be saved as indented text. Each table opens in a window
of its own: its fields decoded beside its bytes, with the checks that find
fault with them, and for the DSDT and the SSDTs their AML disassembled by
iasl (acpica-tools). Nothing is written to physical memory.

The window runs as the user who starts it, natively on Wayland as on X11,
and files it saves belong to that user. Physical memory (/dev/mem) needs
root: a small helper program without a window, started through pkexec after
one administrator's password prompt, opens it as root, then gives up root and
reads for the window. Run as root (sudo norvane), the program reads /dev/mem
itself. Nothing in the package is set-user-ID.")

# Installed where the configured files (desktop entry, polkit action, the
# helper's path in libwinio.so) expect it: scripts/package configures with
# the prefix /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries. libwinio.so starts the helper
# through pkexec, and Qt opens the window on Wayland through its platform
# plugin, which nothing links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps runs in the staging directory: the private library is
# searched for there, not on the building machine.
string(REGEX REPLACE "^/+" "" staged_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${staged_prefix}/${NORVANE_PRIVATE_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec, qt6-wayland")
# The table window's Disassembly tab runs iasl; without it the tab says to
# install it, and the rest of the program works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "acpica-tools")

include(CPack)
