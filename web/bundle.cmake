# Joins the WebAssembly module's loader (the .wasm inside it) and the
# script's parts into one classic script: cmake -DOUTPUT=... -DPARTS='a|b' -P
# bundle.cmake. Everything runs inside one function, so that nothing but
# globalThis.kineshow and the element reaches the page.
file(WRITE ${OUTPUT}.part "// KINESHOW for web pages: FLIC animations decoded in WebAssembly.\n\
// https://www.npmjs.com/package/kineshow\n(function () {\n'use strict';\n")
string(REPLACE "|" ";" parts "${PARTS}")
foreach(part ${parts})
  file(READ ${part} text)
  file(APPEND ${OUTPUT}.part "${text}\n")
endforeach()
file(APPEND ${OUTPUT}.part "})();\n")
file(RENAME ${OUTPUT}.part ${OUTPUT})
