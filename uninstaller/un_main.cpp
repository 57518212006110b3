// The program's one application object.
#include "uninst.h"

CUninstallerApp theApp;
