# Writes the console's files into a C++ source (cmake -P): OUT is the source
# to write, PAGE the folder of the files. Each file becomes one raw string.
# Each entry: path|type|file; text types get "; charset=utf-8".
set(files
  "/|text/html|index.html"
  "/console.css|text/css|console.css"
  "/console.js|text/javascript|console.js"
  "/favicon.svg|image/svg+xml|favicon.svg")
set(text "// Made by src/console/embed.cmake from src/console/page; not to be edited.\n")
string(APPEND text "#include \"console/assets.h\"\n\nnamespace console {\n\n")
string(APPEND text "const std::vector<Asset>& assets() {\n  static const std::vector<Asset> all = {\n")
foreach(entry IN LISTS files)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 path)
  list(GET parts 1 type)
  list(GET parts 2 name)
  if(type MATCHES "^text/")
    set(type "${type}; charset=utf-8")
  endif()
  file(READ "${PAGE}/${name}" body)
  string(FIND "${body}" ")vemo\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} holds the raw-string delimiter )vemo\"")
  endif()
  string(APPEND text "      {\"${path}\", \"${type}\", R\"vemo(${body})vemo\"},\n")
endforeach()
string(APPEND text "  };\n  return all;\n}\n\n}  // namespace console\n")
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
