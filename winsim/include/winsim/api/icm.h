// Colour management (MSCMS.DLL; 98, Me, 2000 and later): installed profiles in the colour
// folder, recorded in the colour registry ("...\CurrentVersion\ICM\<class>", a value named
// after each profile's file name), and their association with printers in the printer's
// "CopyFiles\ICM" key, value "Files" (a printer connection's under the LanMan print
// provider's "Servers\<server>\Printers\<printer>"). The Wcs calls arrived with Vista.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

#define ENUM_TYPE_VERSION 0x0300
#define ET_DEVICENAME 0x00000001
#define ET_DEVICECLASS 0x00400000
typedef struct tagENUMTYPEA {
    DWORD dwSize;
    DWORD dwVersion;
    DWORD dwFields;
    PCSTR pDeviceName;
    DWORD dwMediaType;
    DWORD dwDitheringMode;
    DWORD dwResolution[2];
    DWORD dwCMMType;
    DWORD dwClass;
    DWORD dwDataColorSpace;
    DWORD dwConnectionSpace;
    DWORD dwSignature;
    DWORD dwPlatform;
    DWORD dwProfileFlags;
    DWORD dwManufacturer;
    DWORD dwModel;
    DWORD dwAttributes[2];
    DWORD dwRenderingIntent;
    DWORD dwCreator;
    DWORD dwDeviceClass;
} ENUMTYPEA, *PENUMTYPEA;

typedef enum { WCS_PROFILE_MANAGEMENT_SCOPE_SYSTEM_WIDE = 0, WCS_PROFILE_MANAGEMENT_SCOPE_CURRENT_USER = 1 } WCS_PROFILE_MANAGEMENT_SCOPE;

WINSIM_API BOOL WINAPI GetColorDirectoryA(PCSTR pMachineName, PSTR pBuffer, PDWORD pdwSize);
WINSIM_API BOOL WINAPI InstallColorProfileA(PCSTR pMachineName, PCSTR pProfileName);
// pProfileName is the installed profile's path or file name.
WINSIM_API BOOL WINAPI UninstallColorProfileA(PCSTR pMachineName, PCSTR pProfileName, BOOL bDelete);
WINSIM_API BOOL WINAPI AssociateColorProfileWithDeviceA(PCSTR pMachineName, PCSTR pProfileName, PCSTR pDeviceName);
WINSIM_API BOOL WINAPI DisassociateColorProfileFromDeviceA(PCSTR pMachineName, PCSTR pProfileName, PCSTR pDeviceName);
// The profiles associated with pDeviceName (ET_DEVICENAME): their file names, each ended by a
// NUL, the list by a second NUL; *pdwSizeOfBuffer gets the size needed.
WINSIM_API BOOL WINAPI EnumColorProfilesA(PCSTR pMachineName, PENUMTYPEA pEnumRecord, PBYTE pEnumerationBuffer,
                                          PDWORD pdwSizeOfEnumerationBuffer, PDWORD pnProfiles);
WINSIM_API BOOL WINAPI WcsAssociateColorProfileWithDevice(WCS_PROFILE_MANAGEMENT_SCOPE scope, PCWSTR pProfileName,
                                                          PCWSTR pDeviceName);
WINSIM_API BOOL WINAPI WcsDisassociateColorProfileFromDevice(WCS_PROFILE_MANAGEMENT_SCOPE scope, PCWSTR pProfileName,
                                                             PCWSTR pDeviceName);
