# Read by cpack before it packs: a package whose changelog and metainfo name another release than
# the project's version would tell users the wrong version.
if(NOT CPACK_SONDRIX_CHANGELOG_VERSION STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "packaging/changelog's first entry is ${CPACK_SONDRIX_CHANGELOG_VERSION} "
                        "but the project's version is ${CPACK_PACKAGE_VERSION}: add an entry")
endif()
