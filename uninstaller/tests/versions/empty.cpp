// A library that holds only its resources.
