function scr_layer_begin() {}
