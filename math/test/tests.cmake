# tests registered in the next step
