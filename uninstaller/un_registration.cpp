// The uninstaller's own registration, removed once no printer of the family is left. Its
// removal comes later; until then the registration stays.
#include "uninst.h"

void RemoveUninstallerRegistration() {}
