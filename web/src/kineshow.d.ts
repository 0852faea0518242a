// placeholder, written in full with the package
export {};
