// Lifecycle and constants of CDefineExpcorrParams.
#include "DefineExpcorrParams.h"

const unsigned int CDefineExpcorrParams::c_minImageSize = 800;
const unsigned int CDefineExpcorrParams::c_minColors = 17;
const unsigned int CDefineExpcorrParams::c_T = 10;
const unsigned int CDefineExpcorrParams::c_H0 = 30;
const unsigned int CDefineExpcorrParams::c_Cum0 = 60;
