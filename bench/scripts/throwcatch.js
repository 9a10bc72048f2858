// Errors thrown and caught: every third call throws an error object, caught one call up; a
// finally runs on every call, and every 64th error is caught, wrapped and thrown on once more.
function check(i) {
  if (i % 3 === 0) {
    throw new Error("not a multiple");
  }
  return i % 7;
}

function guarded(i) {
  try {
    return check(i);
  } finally {
    i = 0;
  }
}

function run(n) {
  let total = 0;
  let caught = 0;
  for (let i = 0; i < n; i++) {
    try {
      total = (total + guarded(i)) % 1000003;
    } catch (e) {
      caught++;
      if (caught % 64 === 0) {
        try {
          throw e;
        } catch (again) {
          caught++;
        }
      }
    }
  }
  return total + caught;
}

show_debug_message(run(300000));
