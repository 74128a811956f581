// Delaunay triangulation of nodes on the unit sphere, Voronoi regions and spherical triangle
// areas. Every argument is passed by address; nodes, adjacency slots and triangles are numbered
// from 1 in plain arrays; errors come back through an integer status argument.
#pragma once
