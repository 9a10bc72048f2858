// The motion-planning built-ins, registered at the end of the path module's rows: the grid
// built-ins, from mp_grid_create to ds_grid_to_mp_grid.
#pragma once

namespace tw {

void MotionPlanningGridInit();

}  // namespace tw
