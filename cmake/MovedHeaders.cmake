# The include paths that headers had before the tree was laid out by library (ui/ParamFile.h is
# now files/ParamFile.h, model/Direct.h model/direct/Direct.h, ...): each old path is a header
# generated in the build tree that includes the file at its new place, so that code written
# against the old paths still builds. The sources of this tree use the new paths; this goes
# when no branch in flight uses the old ones.
set(RDSIM_MOVED_HEADERS
  model/CpuFeatures.h=model/vector/CpuFeatures.h
  model/DataFiles.h=model/data/DataFiles.h
  model/Direct.h=model/direct/Direct.h
  model/DirectNeuron.h=model/direct/DirectNeuron.h
  model/DirectPasses.h=model/direct/DirectPasses.h
  model/DirectVector.h=model/direct/DirectVector.h
  model/ErfFile.h=model/data/ErfFile.h
  model/GatePasses.h=model/vector/GatePasses.h
  model/LaneMath.h=model/vector/LaneMath.h
  model/VectorPasses.h=model/vector/VectorPasses.h
  model/VectorPassesDecl.inc=model/vector/VectorPassesDecl.inc
  model/VectorPassesEntries.inc=model/vector/VectorPassesEntries.inc
  model/VectorPassesIsa.h=model/vector/VectorPassesIsa.h
  model/VectorStep.h=model/vector/VectorStep.h
  ui/ControlTips.h=ui/correspond/ControlTips.h
  ui/Correspond.h=ui/correspond/Correspond.h
  ui/CsvExport.h=files/CsvExport.h
  ui/NetworkCsv.h=files/NetworkCsv.h
  ui/NetworkFile.h=files/NetworkFile.h
  ui/NumberText.h=files/NumberText.h
  ui/OutputFiles.h=files/OutputFiles.h
  ui/ParamFile.h=files/ParamFile.h
  ui/ParamFileCheck.h=files/ParamFileCheck.h
  ui/ParamHistory.h=ui/correspond/ParamHistory.h
)
set(RDSIM_MOVED_HEADERS_DIR ${PROJECT_BINARY_DIR}/moved-headers)
foreach(pair IN LISTS RDSIM_MOVED_HEADERS)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 old)
  list(GET pair 1 new)
  file(CONFIGURE OUTPUT ${RDSIM_MOVED_HEADERS_DIR}/${old}
       CONTENT "#pragma once\n#include \"${new}\"\n")
endforeach()
target_include_directories(rdsim_model PUBLIC ${RDSIM_MOVED_HEADERS_DIR})
