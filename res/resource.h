// Resource and control ids, shared by the resource script and the code.
#pragma once

#define IDD_MAIN 1001
#define IDI_MAIN 2001

#define IDC_WAITDOWN 3201
#define IDC_WAITUP 3202
#define IDC_LIMIT 3203
#define IDC_WAITDOWN_SPIN 3301
#define IDC_WAITUP_SPIN 3302
#define IDC_LIMIT_SPIN 3303
#define IDC_TOGGLE 3401
#define IDC_README 3402
