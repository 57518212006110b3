// Files, folders, paths and INI files.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// CreateFileA dispositions.
#define CREATE_NEW 1
// Empties a file that already exists, where OPEN_ALWAYS keeps its contents. The five dispositions
// are separate values, not flags to combine.
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// Share modes.
#define FILE_SHARE_READ 0x00000001
// A share mode states what other opens may do while this handle is open. Zero shares nothing, so a
// second open fails with a sharing violation.
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

// Specific access rights of files.
#define FILE_READ_DATA 0x0001
// Shares its bit with FILE_READ_DATA: the same right means reading data on a file and listing
// entries on a folder. FILE_ADD_FILE pairs with FILE_WRITE_DATA in the same way.
#define FILE_LIST_DIRECTORY 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_ADD_FILE 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_READ_EA 0x0008
#define FILE_WRITE_EA 0x0010
#define FILE_EXECUTE 0x0020
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_WRITE_ATTRIBUTES 0x0100
// 0x1FF sets all nine low bits. The rights named above cover 0x1BF of them; 0x40 has no name here.
#define FILE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1FF)
// The file-specific part is 0x89 for reading and 0x116 for writing. Both masks also hold
// SYNCHRONIZE, so a non-zero AND with FILE_GENERIC_WRITE does not prove write access; test
// FILE_WRITE_DATA instead.
#define FILE_GENERIC_READ \
    (STANDARD_RIGHTS_READ | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA | SYNCHRONIZE)
#define FILE_GENERIC_WRITE                                                             \
    (STANDARD_RIGHTS_WRITE | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | \
     FILE_APPEND_DATA | SYNCHRONIZE)
#define FILE_GENERIC_EXECUTE \
    (STANDARD_RIGHTS_EXECUTE | FILE_READ_ATTRIBUTES | FILE_EXECUTE | SYNCHRONIZE)

// File attributes.
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_DEVICE 0x00000040
// Has meaning only when it stands alone; any other attribute replaces it.
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800
#define FILE_ATTRIBUTE_OFFLINE 0x00001000
// Every bit is set, so compare with this before testing attributes. Otherwise a failed lookup
// ANDed with FILE_ATTRIBUTE_DIRECTORY is non-zero and looks like a folder.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// CreateFileA flags.
#define FILE_FLAG_WRITE_THROUGH 0x80000000
// These flags travel in the same DWORD as the attributes. They start at 0x02000000, well above the
// highest attribute, so the two sets combine without clashing.
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000

// SetFilePointer.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// Also a legal low half of a position: offset 0x1FFFFFFFF returns this value with a high half of
// 1. When distance_high is in use, only GetLastError tells failure from success. INVALID_FILE_SIZE
// has the same ambiguity.
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

// GetFileType.
#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003

// MoveFileExA.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
// Records the move for the next start. Windows does not accept it together with
// MOVEFILE_COPY_ALLOWED.
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008

// GetDriveTypeA.
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// The union members are named here, so the offset is written as u.s.Offset. A position is split in
// two halves: 5 GiB, 0x140000000, is OffsetHigh 1 and Offset 0x40000000.
typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        } s;
        PVOID Pointer;
    } u;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    // The high half comes first, the reverse of LARGE_INTEGER, so the pair cannot be read as one
    // 64-bit number. Widen the high half before shifting it left by 32, then add the low half.
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    // Room for an 8.3 name: 8 + 1 + 3 characters and the terminator need 13.
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAA LPWIN32_FIND_DATA;

typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    // Together with the volume serial number, the two index halves identify a file, so two handles
    // can be checked for the same file without comparing names.
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// Files.
WINSIM_API HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share,
                                     LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                     DWORD flags_and_attributes, HANDLE template_file);
// For a disk file, success with zero bytes read means the end of the file; check the count as well
// as the result.
WINSIM_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read,
                                LPOVERLAPPED overlapped);
WINSIM_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written,
                                 LPOVERLAPPED overlapped);
// With distance_high null, distance is a signed 32-bit number and so reaches at most 2 GiB either
// way.
WINSIM_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distance_high,
                                       DWORD method);
WINSIM_API BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance,
                                        PLARGE_INTEGER new_pointer, DWORD method);
// Cuts or extends the file at the current file pointer, so move the pointer first.
WINSIM_API BOOL WINAPI SetEndOfFile(HANDLE file);
WINSIM_API DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high);
WINSIM_API BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
WINSIM_API BOOL WINAPI FlushFileBuffers(HANDLE file);
WINSIM_API BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME last_access,
                                   LPFILETIME last_write);
WINSIM_API BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation,
                                   const FILETIME* last_access, const FILETIME* last_write);
WINSIM_API DWORD WINAPI GetFileType(HANDLE file);
WINSIM_API BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);

// Folders and names.
WINSIM_API BOOL WINAPI DeleteFileA(LPCSTR name);
WINSIM_API BOOL WINAPI CopyFileA(LPCSTR existing, LPCSTR new_name, BOOL fail_if_exists);
WINSIM_API BOOL WINAPI MoveFileA(LPCSTR existing, LPCSTR new_name);
WINSIM_API BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR new_name, DWORD flags);
WINSIM_API BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security);
WINSIM_API BOOL WINAPI RemoveDirectoryA(LPCSTR name);
// Failure is INVALID_HANDLE_VALUE, not null. The handle is closed with FindClose, not CloseHandle,
// and the first match is already in data before FindNextFileA is called.
WINSIM_API HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
WINSIM_API BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
WINSIM_API BOOL WINAPI FindClose(HANDLE find);
WINSIM_API DWORD WINAPI GetFileAttributesA(LPCSTR name);
WINSIM_API BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes);
WINSIM_API DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer);
// With unique = 0 the function picks a name and creates the empty file, which the caller must
// delete. Any other number just forms the name. The output buffer needs MAX_PATH characters.
WINSIM_API UINT WINAPI GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique,
                                        LPSTR temp_file_name);
// The result has two meanings: the length without the terminator when the buffer was big enough,
// otherwise the size needed with the terminator. A result of size or more therefore means nothing
// usable was written.
WINSIM_API DWORD WINAPI GetShortPathNameA(LPCSTR long_path, LPSTR short_path, DWORD size);
WINSIM_API DWORD WINAPI GetLongPathNameA(LPCSTR short_path, LPSTR long_path, DWORD size);
// file_part points into buffer, so it is valid only as long as that buffer is.
WINSIM_API DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part);
WINSIM_API DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer);
WINSIM_API BOOL WINAPI SetCurrentDirectoryA(LPCSTR path);
WINSIM_API UINT WINAPI GetDriveTypeA(LPCSTR root);
// Multiply the results in 64 bits: 64 sectors of 512 bytes times 262144 clusters is 8 GiB, which
// wraps to 0 in a DWORD.
WINSIM_API BOOL WINAPI GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectors_per_cluster,
                                         LPDWORD bytes_per_sector, LPDWORD free_clusters,
                                         LPDWORD total_clusters);
WINSIM_API BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER free_to_caller,
                                           PULARGE_INTEGER total_bytes, PULARGE_INTEGER total_free);

// INI files.
WINSIM_API DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value,
                                                 LPSTR buffer, DWORD size, LPCSTR file);
WINSIM_API UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value,
                                             LPCSTR file);
// The lines come back one after another, each with its own terminator, and a second zero ends the
// list. The section names call uses the same layout.
WINSIM_API DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size,
                                                  LPCSTR file);
WINSIM_API DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file);
// A null value removes the key, and a null key removes the whole section.
WINSIM_API BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value,
                                                  LPCSTR file);
WINSIM_API BOOL WINAPI WritePrivateProfileSectionA(LPCSTR section, LPCSTR lines, LPCSTR file);
WINSIM_API DWORD WINAPI GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value,
                                          LPSTR buffer, DWORD size);
WINSIM_API UINT WINAPI GetProfileIntA(LPCSTR section, LPCSTR key, INT default_value);
WINSIM_API BOOL WINAPI WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value);

// These are plain text substitutions, so any method or variable called CreateFile or
// GetFileAttributes in a source that includes this header is renamed too.
#define CreateFile CreateFileA
#define DeleteFile DeleteFileA
#define CopyFile CopyFileA
#define MoveFile MoveFileA
#define MoveFileEx MoveFileExA
#define CreateDirectory CreateDirectoryA
#define RemoveDirectory RemoveDirectoryA
#define FindFirstFile FindFirstFileA
#define FindNextFile FindNextFileA
#define GetFileAttributes GetFileAttributesA
#define SetFileAttributes SetFileAttributesA
#define GetTempPath GetTempPathA
#define GetTempFileName GetTempFileNameA
#define GetShortPathName GetShortPathNameA
#define GetLongPathName GetLongPathNameA
#define GetFullPathName GetFullPathNameA
#define GetCurrentDirectory GetCurrentDirectoryA
#define SetCurrentDirectory SetCurrentDirectoryA
#define GetDriveType GetDriveTypeA
#define GetDiskFreeSpace GetDiskFreeSpaceA
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExA
#define GetPrivateProfileString GetPrivateProfileStringA
#define GetPrivateProfileInt GetPrivateProfileIntA
#define GetPrivateProfileSection GetPrivateProfileSectionA
#define GetPrivateProfileSectionNames GetPrivateProfileSectionNamesA
#define WritePrivateProfileString WritePrivateProfileStringA
#define WritePrivateProfileSection WritePrivateProfileSectionA
#define GetProfileString GetProfileStringA
#define GetProfileInt GetProfileIntA
#define WriteProfileString WriteProfileStringA
