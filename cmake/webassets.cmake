# Compiles every file under src/webui/assets/ into the agent as the table
# em_assets (rorez/emfs.h). The table is generated again whenever an asset
# changes, and the folder is globbed again when files come or go.
set(WEB_ASSET_DIR ${CMAKE_SOURCE_DIR}/src/webui/assets)
file(GLOB_RECURSE WEB_ASSET_FILES CONFIGURE_DEPENDS ${WEB_ASSET_DIR}/*)
set(WEB_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/webassets.cpp)

add_custom_command(
  OUTPUT ${WEB_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -DASSET_DIR=${WEB_ASSET_DIR} -DOUT=${WEB_ASSETS_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${WEB_ASSET_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  COMMENT "Embedding the web GUI's assets"
  VERBATIM)

target_sources(tarvik_webui PRIVATE ${WEB_ASSETS_CPP})
