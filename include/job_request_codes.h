// JobRequestCodes: the job codes that clients send with SmPsw_JobRequest and that reach the
// extension monitor's control slot (all but JOB_REQUEST_CLIENT_KIND), plus the suspend and
// resume notice that the status manager sends to every open device.
#pragma once

#include <windows.h>

enum JobRequestCodes : DWORD {
    JOB_REQUEST_CANCEL = 0x800,          // parameter: job id
    JOB_REQUEST_PAUSE = 0x801,           // 0 (current job) or job id
    JOB_REQUEST_RESUME = 0x802,          // 0 or job id
    JOB_REQUEST_TOOLBAR_102 = 0x803,     // 0
    JOB_REQUEST_CLEANING = 0x805,        // 22 or 20
    JOB_REQUEST_STATUS_SENSING = 0x806,  // new "StatusSense" value
    JOB_REQUEST_REFRESH = 0x80C,         // 0
    JOB_REQUEST_CLIENT_KIND = 0x80E,     // kept by the status manager, never passed on
    JOB_REQUEST_VISIBILITY = 0x80F,      // 1 visible, 0 hidden
    JOB_REQUEST_SUSPEND_RESUME = 0x810,  // 0 suspend, 1 resume
    JOB_REQUEST_TIME_NOTIFICATION = 0x812,
    JOB_REQUEST_RESUME_AFTER_ERROR = 0x813,  // job id
};

inline constexpr DWORD kCleaningOperations[] = {22, 20};
