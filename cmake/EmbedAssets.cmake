# The built front end (frontend/dist) is gzip-compressed into the executable. The embedding script
# runs on every build but rewrites its outputs only when the page changed, so nothing rebuilds needlessly.
set(BRISQUEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(BRISQUEL_FRONTEND_DIST ${CMAKE_SOURCE_DIR}/frontend/dist CACHE PATH "Built front-end files to embed")
set(BRISQUEL_ASSET_SOURCES ${BRISQUEL_GENERATED_DIR}/embedded_assets.S ${BRISQUEL_GENERATED_DIR}/embedded_assets.cpp)
add_custom_target(embed_assets
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/embed-assets ${BRISQUEL_FRONTEND_DIST} ${BRISQUEL_GENERATED_DIR}
  BYPRODUCTS ${BRISQUEL_ASSET_SOURCES}
  COMMENT "Embedding the front end"
  VERBATIM)
set_source_files_properties(${BRISQUEL_ASSET_SOURCES} PROPERTIES GENERATED TRUE)
