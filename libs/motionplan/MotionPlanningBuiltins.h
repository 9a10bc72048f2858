// The motion-planning built-ins, registered at the end of the path module's rows: the nine planner
// built-ins, then the grid built-ins from mp_grid_create to ds_grid_to_mp_grid.
#pragma once

namespace tw {

void MotionPlanningPlannersInit();
void MotionPlanningGridInit();

}  // namespace tw
