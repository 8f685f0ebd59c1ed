# Prints the four fields of a shortcut as lnkinfo reads them, one "name: value" a line.
lnk_fields() {
  lnkinfo "$1" | sed -n 's/^\t\(Description\|Local path\|Command line arguments\|Working directory\)\t*: \(.*\)$/\1: \2/p' | sort
}
