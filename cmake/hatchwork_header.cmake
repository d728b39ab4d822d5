# One installed header: IN with its tree includes ("layer/x.h", a header of
# the tree under SOURCE) written as <hatchwork/layer/x.h>, into OUT.
file(READ ${IN} text)
string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"]+\"" includes "${text}")
list(REMOVE_DUPLICATES includes)
foreach(line ${includes})
  string(REGEX REPLACE "^#[ \t]*include[ \t]*\"([^\"]+)\"$" "\\1" included "${line}")
  if(EXISTS ${SOURCE}/${included})
    string(REPLACE "${line}" "#include <hatchwork/${included}>" text "${text}")
  endif()
endforeach()
file(WRITE ${OUT} "${text}")
