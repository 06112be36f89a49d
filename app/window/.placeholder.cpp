// Keeps the library non-empty while the window code grows.
