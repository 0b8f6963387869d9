#include "reports/core/report_snapshot.h"
