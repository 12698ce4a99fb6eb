# The playground's page: the panel's own page (INDEX) with the playground's
# controls (CONTROLS) at the top of its main part, its files named relative to
# the page (a static folder, or the file system), and the module and the
# playground's script loaded before the panel's.
#   cmake -DINDEX=... -DCONTROLS=... -DOUTPUT=... -P playground_page.cmake
file(READ ${INDEX} page)
file(READ ${CONTROLS} controls)
string(REGEX REPLACE "(href|src)=\"/" "\\1=\"" page "${page}")
string(REPLACE "<title>Kivo simulated controller</title>" "<title>Kivo playground</title>" page "${page}")
string(REPLACE "<main>\n" "<main>\n${controls}" page "${page}")
string(REPLACE "<script src=\"panel.js\"></script>"
  "<script src=\"kivo-playground.js\"></script>\n<script src=\"playground.js\"></script>\n<script src=\"panel.js\"></script>"
  page "${page}")
foreach(part IN ITEMS "id=\"playground\"" "kivo-playground.js" "href=\"panel.css\"")
  string(FIND "${page}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the panel's page changed: the playground's page lacks ${part}")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${page}")
