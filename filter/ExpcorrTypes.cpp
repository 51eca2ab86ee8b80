// Copy assignments of the exported records, defined here so that they stay
// exported symbols of the module.
#include "ExpcorrTypes.h"

tagECIMAGEINFO& tagECIMAGEINFO::operator=(const tagECIMAGEINFO& other) = default;

tagECFILTERINFO& tagECFILTERINFO::operator=(const tagECFILTERINFO& other) = default;
