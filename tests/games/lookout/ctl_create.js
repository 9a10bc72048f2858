// The two views: view 0 follows the runner through a camera that keeps it 48 pixels from the
// edges and moves at most 4 pixels a step; view 1 is a strip map of the whole ridge.
function ctl_create() {
  const follow = camera_create_view(0, 0, 160, 72, 0, obj_runner, 4, 4, 48, 24);
  const map = camera_create_view(0, 0, 480, 96);
  view_camera[0] = follow;
  view_camera[1] = map;
  globalThis.followCamera = follow;
  show_debug_message(`follow camera targets the runner ${camera_get_view_target(follow) == obj_runner}, map ${camera_get_view_width(map)} x ${camera_get_view_height(map)}`);
}
