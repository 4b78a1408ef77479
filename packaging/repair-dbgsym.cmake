# Run by cpack after it packs: CPack 3.25 writes the debug package's md5sums with the paths of its
# own staging folder, which dpkg cannot check, and gives the package no documentation folder.
# Repacks it with md5sums of the packaged paths and the main package's documentation, linked.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "/([^/]+)-dbgsym_[^/]*\\.ddeb$")
        continue()
    endif()
    set(main_package ${CMAKE_MATCH_1})
    set(root ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-repack)
    file(REMOVE_RECURSE ${root})
    execute_process(COMMAND dpkg-deb --raw-extract ${package} ${root} COMMAND_ERROR_IS_FATAL ANY)

    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
    list(SORT files)
    set(md5sums "")
    foreach(file IN LISTS files)
        file(MD5 ${root}/${file} sum)
        string(APPEND md5sums "${sum}  ${file}\n")
        # Debug files are data, not programs.
        file(CHMOD ${root}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")

    # The package depends on the exact version of the main one, whose copyright and changelog apply.
    file(MAKE_DIRECTORY ${root}/usr/share/doc)
    file(CREATE_LINK ${main_package} ${root}/usr/share/doc/${main_package}-dbgsym
         SYMBOLIC)

    execute_process(COMMAND dpkg-deb --root-owner-group --build ${root} ${package}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${root})
endforeach()
