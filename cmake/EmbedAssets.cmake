# The built front end (frontend/dist) and the native licence list (cmake/NativeLicenses.cmake) are
# gzip-compressed into the executable, in the library brisquel_assets that the executable and the
# tests link beside brisquel_core. The embedding script runs on every build but rewrites its outputs
# only when the page or the list changed, so nothing rebuilds needlessly.
set(BRISQUEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(BRISQUEL_FRONTEND_DIST ${CMAKE_SOURCE_DIR}/frontend/dist CACHE PATH "Built front-end files to embed")
set(BRISQUEL_ASSET_SOURCES ${BRISQUEL_GENERATED_DIR}/embedded_assets.S ${BRISQUEL_GENERATED_DIR}/embedded_assets.cpp)
set(BRISQUEL_NATIVE_LICENSES ${BRISQUEL_GENERATED_DIR}/licenses-native.json)
add_custom_target(embed_assets
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/embed-assets ${BRISQUEL_FRONTEND_DIST} ${BRISQUEL_GENERATED_DIR}
          /licenses/native.json=${BRISQUEL_NATIVE_LICENSES}
  DEPENDS ${BRISQUEL_NATIVE_LICENSES}
  BYPRODUCTS ${BRISQUEL_ASSET_SOURCES}
  COMMENT "Embedding the front end"
  VERBATIM)
set_source_files_properties(${BRISQUEL_ASSET_SOURCES} PROPERTIES GENERATED TRUE)
add_library(brisquel_assets STATIC ${BRISQUEL_ASSET_SOURCES})
target_include_directories(brisquel_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
add_dependencies(brisquel_assets embed_assets)
