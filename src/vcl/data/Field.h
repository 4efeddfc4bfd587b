#pragma once

#include "core/db/Field.h"

// The fields of a result row by the design's names: a column with the rules
// by which the gateways read it, and the fields of one row (core/db/Field.h).
using TField = core::Field;
using TFieldList = core::FieldList;
