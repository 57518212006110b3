// The exports of the setup, colour and 9x server modules that some editions lack.
#include "winsim/internal/modules.h"

namespace winsim {
namespace {

constexpr unsigned E(Edition e) {
    return EditionBit(e);
}
constexpr unsigned kBeforeXP = kEditions9x | E(Edition::NT4) | E(Edition::Win2000);
constexpr unsigned kBeforeVista = kEditionsAll & ~E(Edition::Vista);

const AbsentExportRow kAbsent[] = {
    {"SETUPAPI.DLL", "SetupUninstallOEMInfA", kBeforeXP},
    {"MSCMS.DLL", "WcsAssociateColorProfileWithDevice", kBeforeVista},
    {"MSCMS.DLL", "WcsDisassociateColorProfileFromDevice", kBeforeVista},
    // NetShareDel here is SVRAPI's ANSI call; NT's NETAPI32 one takes UTF-16, so it is not served.
    {"NETAPI32.DLL", "NetShareDel", kEditionsAll},
};

const SystemModuleRegistration kRegistered({}, kAbsent);

}  // namespace
}  // namespace winsim
