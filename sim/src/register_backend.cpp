// Built only into the shared library: hands the virtual instruments to the library as it loads,
// so a program on the shipped library runs on them when KORVEX_SIM is set.
#include "sim/virtual_backend.h"

namespace {

[[maybe_unused]] const bool registered = [] {
    korvex::transport::RegisterVirtualBackend(&korvex::sim::MakeVirtualBackend);
    return true;
}();

}  // namespace
