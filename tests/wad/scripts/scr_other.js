// A block that defines a function under another name than its script's.
function scr_not_it() {
    return 1;
}
