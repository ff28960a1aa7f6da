// 3D commands, as a module links against them, in registration order.
// Each declaration binds to the runtime symbol through an asm label; every
// parameter, defaults included (shown as comments), is passed explicitly.  A
// string passed in belongs to the command (it frees it); a string returned is
// new and belongs to the caller.  Entities, textures, brushes, surfaces,
// sounds and channels are 32-bit handles; 0 means none.  Angles are degrees,
// colour components 0 to 255.
#pragma once

#include "vexil/freestanding.h"

// Gives a module the functions that build, change, animate, draw and query a 3D scene held by the
// runtime. A create, load, find or get function returns a number that names something in that
// scene, and the other functions take that number back. Some commands return nothing and leave
// their result in the runtime, where getters without arguments read it, so those calls must stay
// in order. ScriptString is declared without a body: a module can hold and pass its pointer but
// can't look inside it or take its size.
struct ScriptString;

extern "C" {
// World settings, the world update and rendering, statistics, clearing.
void vx_LoaderMatrix(ScriptString* file_ext, float xx, float xy, float xz, float yx, float yy, float yz, float zx, float zy, float zz) asm("_floadermatrix");
// An asm label carries no parameter types, so the linker can't notice a signature that differs
// from the runtime's. Changing int32_t to float here would still link and would hand the command a
// wrong value. Keep types, order and label in step with the runtime.
void vx_HWMultiTex(int32_t enable) asm("_fhwmultitex");
void vx_WBuffer(int32_t enable) asm("_fwbuffer");
void vx_Dither(int32_t enable) asm("_fdither");
void vx_AntiAlias(int32_t enable) asm("_fantialias");
void vx_WireFrame(int32_t enable) asm("_fwireframe");
// Components are floats on the 0 to 255 scale, so a value kept as 0 to 1 must be multiplied first:
// 0.5 becomes 127.5. Integer arguments convert on their own, 128 arriving as 128.0.
void vx_AmbientLight(float red, float green, float blue) asm("_fambientlight");
void vx_ClearCollisions() asm("_fclearcollisions");
// The first two arguments are collision type numbers, as given to vx_EntityType, not entity
// handles. Both are int32_t, so a handle passed by mistake still compiles.
void vx_Collisions(int32_t source_type, int32_t destination_type, int32_t method, int32_t response) asm("_fcollisions");
// The value in the comment is not a C++ default argument: vx_UpdateWorld() does not compile, and
// the usual call is vx_UpdateWorld(1).
void vx_UpdateWorld(float elapsed_time /* 1 */) asm("_fupdateworld");
void vx_CaptureWorld() asm("_fcaptureworld");
// tween can be a fraction, so compute it in floating point: 1 / 2 is integer division and passes
// 0, while 1.0f / 2 passes 0.5.
void vx_RenderWorld(float tween /* 1 */) asm("_frenderworld");
int32_t vx_TrisRendered() asm("_ftrisrendered");
float vx_Stats3D(int32_t type) asm("_fstats3d");
// The three switches are independent: 1, 0, 0 asks for entities alone to be cleared. Handles of a
// cleared kind that the module still stores must not be used afterwards.
void vx_ClearWorld(int32_t entities /* 1 */, int32_t brushes /* 1 */, int32_t textures /* 1 */) asm("_fclearworld");
int32_t vx_ActiveTextures() asm("_factivetextures");

// Textures, texture filters and brushes.
int32_t vx_LoadTexture(ScriptString* file, int32_t flags /* 1 */) asm("_floadtexture");
// Unlike in vx_LoadTexture, flags has no default here, so the caller has to choose a value.
int32_t vx_LoadAnimTexture(ScriptString* file, int32_t flags, int32_t width, int32_t height, int32_t first, int32_t count) asm("_floadanimtexture");
// flags defaults to 0 here but to 1 in vx_LoadTexture. A plain 256 by 256 texture is 256, 256, 0,
// 1; a 0 in the last place would ask for no frames rather than for the default.
int32_t vx_CreateTexture(int32_t width, int32_t height, int32_t flags /* 0 */, int32_t frames /* 1 */) asm("_fcreatetexture");
// The handle is passed by value, so the caller's variable keeps the old number after the call. Set
// it to 0 if later code tests it; the same holds for vx_FreeBrush and vx_FreeEntity.
void vx_FreeTexture(int32_t texture) asm("_ffreetexture");
void vx_TextureBlend(int32_t texture, int32_t blend) asm("_ftextureblend");
void vx_TextureCoords(int32_t texture, int32_t coords) asm("_ftexturecoords");
void vx_ScaleTexture(int32_t texture, float u_scale, float v_scale) asm("_fscaletexture");
void vx_RotateTexture(int32_t texture, float angle) asm("_frotatetexture");
void vx_PositionTexture(int32_t texture, float u_offset, float v_offset) asm("_fpositiontexture");
int32_t vx_TextureWidth(int32_t texture) asm("_ftexturewidth");
int32_t vx_TextureHeight(int32_t texture) asm("_ftextureheight");
// frame is an index with default 0, whereas frames in vx_CreateTexture is a count with default 1:
// a texture made with one frame is read with frame 0.
int32_t vx_TextureBuffer(int32_t texture, int32_t frame /* 0 */) asm("_ftexturebuffer");
void vx_ClearTextureFilters() asm("_fcleartexturefilters");
// The text is gone after the call, so registering the same text again needs a second string, for
// example another vxStrConst call.
void vx_TextureFilter(ScriptString* match_text, int32_t texture_flags /* 0 */) asm("_ftexturefilter");
// The default colour is white. Zeros are not a way to leave the colour out; they ask for black.
int32_t vx_CreateBrush(float red /* 255 */, float green /* 255 */, float blue /* 255 */) asm("_fcreatebrush");
// The scales default to 1, not 0, so a plain load passes 1, 1, 1 after the file.
int32_t vx_LoadBrush(ScriptString* file, int32_t texture_flags /* 1 */, float u_scale /* 1 */, float v_scale /* 1 */) asm("_floadbrush");
void vx_FreeBrush(int32_t brush) asm("_ffreebrush");
void vx_BrushColor(int32_t brush, float red, float green, float blue) asm("_fbrushcolor");
void vx_BrushAlpha(int32_t brush, float alpha) asm("_fbrushalpha");
void vx_BrushShininess(int32_t brush, float shininess) asm("_fbrushshininess");
// frame comes before index and both are int32_t, so a swap goes unnoticed. Frame 0 at index 1 is
// brush, texture, 0, 1; vx_EntityTexture uses the same order.
void vx_BrushTexture(int32_t brush, int32_t texture, int32_t frame /* 0 */, int32_t index /* 0 */) asm("_fbrushtexture");
void vx_BrushBlend(int32_t brush, int32_t blend) asm("_fbrushblend");
void vx_BrushFX(int32_t brush, int32_t fx) asm("_fbrushfx");

// Meshes, surfaces, vertices and triangles.
int32_t vx_CreateMesh(int32_t parent /* 0 */) asm("_fcreatemesh");
// Loading one file twice takes two strings, since the first call frees the one it gets. A parent
// of 0 gives the mesh no parent.
int32_t vx_LoadMesh(ScriptString* file, int32_t parent /* 0 */) asm("_floadmesh");
int32_t vx_LoadAnimMesh(ScriptString* file, int32_t parent /* 0 */) asm("_floadanimmesh");
int32_t vx_CreateCube(int32_t parent /* 0 */) asm("_fcreatecube");
// segments comes first, unlike in vx_CreateCube, where the parent is the sole argument. Passing a
// parent handle first compiles and would be taken as the segment count; the default call is 8, 0.
int32_t vx_CreateSphere(int32_t segments /* 8 */, int32_t parent /* 0 */) asm("_fcreatesphere");
// solid defaults to 1, so a 0 written merely to reach parent also turns solid off. The default
// call is 8, 1, 0, and vx_CreateCone follows the same order.
int32_t vx_CreateCylinder(int32_t segments /* 8 */, int32_t solid /* 1 */, int32_t parent /* 0 */) asm("_fcreatecylinder");
int32_t vx_CreateCone(int32_t segments /* 8 */, int32_t solid /* 1 */, int32_t parent /* 0 */) asm("_fcreatecone");
int32_t vx_CopyMesh(int32_t mesh, int32_t parent /* 0 */) asm("_fcopymesh");
void vx_ScaleMesh(int32_t mesh, float x_scale, float y_scale, float z_scale) asm("_fscalemesh");
void vx_RotateMesh(int32_t mesh, float pitch, float yaw, float roll) asm("_frotatemesh");
void vx_PositionMesh(int32_t mesh, float x, float y, float z) asm("_fpositionmesh");
// The last three floats are sizes, not a second corner: a span from -1 to 1 on an axis has size 2.
void vx_FitMesh(int32_t mesh, float x, float y, float z, float width, float height, float depth, int32_t uniform /* 0 */) asm("_ffitmesh");
void vx_FlipMesh(int32_t mesh) asm("_fflipmesh");
void vx_PaintMesh(int32_t mesh, int32_t brush) asm("_fpaintmesh");
// The mesh that receives the geometry is the second argument, while in the neighbouring commands
// the first one is changed.
void vx_AddMesh(int32_t source_mesh, int32_t dest_mesh) asm("_faddmesh");
void vx_UpdateNormals(int32_t mesh) asm("_fupdatenormals");
// A call without range and position still passes four zeros after the colour.
void vx_LightMesh(int32_t mesh, float red, float green, float blue, float range /* 0 */, float x /* 0 */, float y /* 0 */, float z /* 0 */) asm("_flightmesh");
float vx_MeshWidth(int32_t mesh) asm("_fmeshwidth");
float vx_MeshHeight(int32_t mesh) asm("_fmeshheight");
float vx_MeshDepth(int32_t mesh) asm("_fmeshdepth");
int32_t vx_MeshesIntersect(int32_t mesh_a, int32_t mesh_b) asm("_fmeshesintersect");
int32_t vx_CountSurfaces(int32_t mesh) asm("_fcountsurfaces");
// Turns an index into a surface handle. The vertex and triangle functions take that handle, not
// the index and not the mesh.
int32_t vx_GetSurface(int32_t mesh, int32_t surface_index) asm("_fgetsurface");
// A result of 0 means no surface was found; test for it before passing it on, or make one with
// vx_CreateSurface.
int32_t vx_FindSurface(int32_t mesh, int32_t brush) asm("_ffindsurface");
int32_t vx_CreateSurface(int32_t mesh, int32_t brush /* 0 */) asm("_fcreatesurface");
// The switches work apart: 0, 1 asks to clear the triangles and keep the vertices, so the vertices
// can be joined up anew.
void vx_ClearSurface(int32_t surface, int32_t clear_vertices /* 1 */, int32_t clear_triangles /* 1 */) asm("_fclearsurface");
void vx_PaintSurface(int32_t surface, int32_t brush) asm("_fpaintsurface");
// u and v default to 0 but w defaults to 1, so a vertex without texture coordinates ends in 0, 0,
// 1.
int32_t vx_AddVertex(int32_t surface, float x, float y, float z, float u /* 0 */, float v /* 0 */, float w /* 1 */) asm("_faddvertex");
// v0, v1 and v2 are vertex numbers within this one surface, so a triangle can't join vertices of
// two surfaces. Add the vertices first.
int32_t vx_AddTriangle(int32_t surface, int32_t v0, int32_t v1, int32_t v2) asm("_faddtriangle");
void vx_VertexCoords(int32_t surface, int32_t index, float x, float y, float z) asm("_fvertexcoords");
void vx_VertexNormal(int32_t surface, int32_t index, float nx, float ny, float nz) asm("_fvertexnormal");
void vx_VertexColor(int32_t surface, int32_t index, float red, float green, float blue) asm("_fvertexcolor");
// coord_set stands after w, so choosing another set means passing w too: u, v, 1, 1 writes set 1
// with the default w.
void vx_VertexTexCoords(int32_t surface, int32_t index, float u, float v, float w /* 1 */, int32_t coord_set /* 0 */) asm("_fvertextexcoords");
int32_t vx_CountVertices(int32_t surface) asm("_fcountvertices");
int32_t vx_CountTriangles(int32_t surface) asm("_fcounttriangles");
float vx_VertexX(int32_t surface, int32_t index) asm("_fvertexx");
float vx_VertexY(int32_t surface, int32_t index) asm("_fvertexy");
float vx_VertexZ(int32_t surface, int32_t index) asm("_fvertexz");
float vx_VertexNX(int32_t surface, int32_t index) asm("_fvertexnx");
float vx_VertexNY(int32_t surface, int32_t index) asm("_fvertexny");
float vx_VertexNZ(int32_t surface, int32_t index) asm("_fvertexnz");
float vx_VertexRed(int32_t surface, int32_t index) asm("_fvertexred");
float vx_VertexGreen(int32_t surface, int32_t index) asm("_fvertexgreen");
float vx_VertexBlue(int32_t surface, int32_t index) asm("_fvertexblue");
float vx_VertexU(int32_t surface, int32_t index, int32_t coord_set /* 0 */) asm("_fvertexu");
float vx_VertexV(int32_t surface, int32_t index, int32_t coord_set /* 0 */) asm("_fvertexv");
float vx_VertexW(int32_t surface, int32_t index, int32_t coord_set /* 0 */) asm("_fvertexw");
// index picks the triangle and vertex picks one of its corners. The result is a vertex number, not
// a coordinate; pass it with the same surface to vx_VertexX and its neighbours to get the
// position.
int32_t vx_TriangleVertex(int32_t surface, int32_t index, int32_t vertex) asm("_ftrianglevertex");

// Cameras, lights, pivots, mirrors, planes, the listener, sprites, MD2 models, BSP levels and terrains.
int32_t vx_CreateCamera(int32_t parent /* 0 */) asm("_fcreatecamera");
void vx_CameraZoom(int32_t camera, float zoom) asm("_fcamerazoom");
void vx_CameraRange(int32_t camera, float near, float far) asm("_fcamerarange");
void vx_CameraClsColor(int32_t camera, float red, float green, float blue) asm("_fcameraclscolor");
void vx_CameraClsMode(int32_t camera, int32_t cls_color, int32_t cls_zbuffer) asm("_fcameraclsmode");
void vx_CameraProjMode(int32_t camera, int32_t mode) asm("_fcameraprojmode");
void vx_CameraViewport(int32_t camera, int32_t x, int32_t y, int32_t width, int32_t height) asm("_fcameraviewport");
void vx_CameraFogRange(int32_t camera, float near, float far) asm("_fcamerafogrange");
void vx_CameraFogColor(int32_t camera, float red, float green, float blue) asm("_fcamerafogcolor");
void vx_CameraFogMode(int32_t camera, int32_t mode) asm("_fcamerafogmode");
// type comes before parent and defaults to 1, so a default light under a parent is 1, parent.
int32_t vx_CreateLight(int32_t type /* 1 */, int32_t parent /* 0 */) asm("_fcreatelight");
void vx_LightColor(int32_t light, float red, float green, float blue) asm("_flightcolor");
void vx_LightRange(int32_t light, float range) asm("_flightrange");
void vx_LightConeAngles(int32_t light, float inner_angle, float outer_angle) asm("_flightconeangles");
int32_t vx_CreatePivot(int32_t parent /* 0 */) asm("_fcreatepivot");
int32_t vx_CreateMirror(int32_t parent /* 0 */) asm("_fcreatemirror");
int32_t vx_CreatePlane(int32_t segments /* 1 */, int32_t parent /* 0 */) asm("_fcreateplane");
// parent has no default, unlike in the other create functions here. The three factors default to
// 1; a 0 would set a factor to zero, not leave it alone.
int32_t vx_CreateListener(int32_t parent, float rolloff_factor /* 1 */, float doppler_scale /* 1 */, float distance_scale /* 1 */) asm("_fcreatelistener");
int32_t vx_EmitSound(int32_t sound, int32_t entity) asm("_femitsound");
int32_t vx_CreateSprite(int32_t parent /* 0 */) asm("_fcreatesprite");
// The texture flags sit between the file and the parent, whereas vx_LoadMesh takes the parent
// right after the file.
int32_t vx_LoadSprite(ScriptString* file, int32_t texture_flags /* 1 */, int32_t parent /* 0 */) asm("_floadsprite");
void vx_RotateSprite(int32_t sprite, float angle) asm("_frotatesprite");
void vx_ScaleSprite(int32_t sprite, float x_scale, float y_scale) asm("_fscalesprite");
void vx_HandleSprite(int32_t sprite, float x_handle, float y_handle) asm("_fhandlesprite");
void vx_SpriteViewMode(int32_t sprite, int32_t view_mode) asm("_fspriteviewmode");
int32_t vx_LoadMD2(ScriptString* file, int32_t parent /* 0 */) asm("_floadmd2");
// last_frame defaults to 9999, not 0, so a call that leaves the range alone passes 0, 9999 and
// then the transition.
void vx_AnimateMD2(int32_t md2, int32_t mode /* 1 */, float speed /* 1 */, int32_t first_frame /* 0 */, int32_t last_frame /* 9999 */, float transition /* 0 */) asm("_fanimatemd2");
float vx_MD2AnimTime(int32_t md2) asm("_fmd2animtime");
int32_t vx_MD2AnimLength(int32_t md2) asm("_fmd2animlength");
int32_t vx_MD2Animating(int32_t md2) asm("_fmd2animating");
// gamma_adj comes before parent. A parent handle in second place would silently convert to float
// and be taken as the gamma adjustment.
int32_t vx_LoadBSP(ScriptString* file, float gamma_adj /* 0 */, int32_t parent /* 0 */) asm("_floadbsp");
void vx_BSPAmbientLight(int32_t bsp, float red, float green, float blue) asm("_fbspambientlight");
void vx_BSPLighting(int32_t bsp, int32_t use_lightmaps) asm("_fbsplighting");
int32_t vx_CreateTerrain(int32_t grid_size, int32_t parent /* 0 */) asm("_fcreateterrain");
int32_t vx_LoadTerrain(ScriptString* heightmap_file, int32_t parent /* 0 */) asm("_floadterrain");
void vx_TerrainDetail(int32_t terrain, int32_t detail_level, int32_t morph /* 0 */) asm("_fterraindetail");
void vx_TerrainShading(int32_t terrain, int32_t enable) asm("_fterrainshading");
// Returns one component but needs the whole world position, so a full conversion takes this and
// the next two calls with the same inputs. Keep the results in new variables: overwriting world_x
// with the first result would spoil the other two.
float vx_TerrainX(int32_t terrain, float world_x, float world_y, float world_z) asm("_fterrainx");
float vx_TerrainY(int32_t terrain, float world_x, float world_y, float world_z) asm("_fterrainy");
float vx_TerrainZ(int32_t terrain, float world_x, float world_y, float world_z) asm("_fterrainz");
int32_t vx_TerrainSize(int32_t terrain) asm("_fterrainsize");
// Takes whole terrain coordinates, unlike the world floats of vx_TerrainX. A float argument is cut
// towards zero, 3.9 becoming 3, so round first if the nearest point is wanted.
float vx_TerrainHeight(int32_t terrain, int32_t terrain_x, int32_t terrain_z) asm("_fterrainheight");
void vx_ModifyTerrain(int32_t terrain, int32_t terrain_x, int32_t terrain_z, float height, int32_t realtime /* 0 */) asm("_fmodifyterrain");

// The entity tree, names and animation.
int32_t vx_CopyEntity(int32_t entity, int32_t parent /* 0 */) asm("_fcopyentity");
void vx_FreeEntity(int32_t entity) asm("_ffreeentity");
void vx_HideEntity(int32_t entity) asm("_fhideentity");
void vx_ShowEntity(int32_t entity) asm("_fshowentity");
// global defaults to 1 here but to 0 in the move, turn and position commands below, so don't copy
// the flag from one to the other.
void vx_EntityParent(int32_t entity, int32_t parent, int32_t global /* 1 */) asm("_fentityparent");
int32_t vx_CountChildren(int32_t entity) asm("_fcountchildren");
int32_t vx_GetChild(int32_t entity, int32_t index) asm("_fgetchild");
// name is freed even when the search finds nothing, in which case the result is 0. Searching again
// for the same name needs a new string.
int32_t vx_FindChild(int32_t entity, ScriptString* name) asm("_ffindchild");
int32_t vx_GetParent(int32_t entity) asm("_fgetparent");
void vx_NameEntity(int32_t entity, ScriptString* name) asm("_fnameentity");
// Free the result with vxStrRelease or hand it to a command that takes a string. vx_NameEntity(b,
// vx_EntityName(a)) is balanced: the new string goes straight to the command that frees it.
ScriptString* vx_EntityName(int32_t entity) asm("_fentityname");
int32_t vx_LoadAnimSeq(int32_t entity, ScriptString* file) asm("_floadanimseq");
// speed stands between mode and sequence. Playing sequence 2 with the other defaults is entity, 1,
// 1, 2, 0.
void vx_Animate(int32_t entity, int32_t mode /* 1 */, float speed /* 1 */, int32_t sequence /* 0 */, float transition /* 0 */) asm("_fanimate");
// The three switches default to 1, so a key for position alone must turn the other two off: 1, 0,
// 0.
void vx_SetAnimKey(int32_t entity, int32_t frame, int32_t pos_key /* 1 */, int32_t rot_key /* 1 */, int32_t scale_key /* 1 */) asm("_fsetanimkey");
int32_t vx_ExtractAnimSeq(int32_t entity, int32_t first_frame, int32_t last_frame, int32_t anim_seq /* 0 */) asm("_fextractanimseq");
int32_t vx_AddAnimSeq(int32_t entity, int32_t length) asm("_faddanimseq");
int32_t vx_AnimSeq(int32_t entity) asm("_fanimseq");
float vx_AnimTime(int32_t entity) asm("_fanimtime");
int32_t vx_AnimLength(int32_t entity) asm("_fanimlength");
int32_t vx_Animating(int32_t entity) asm("_fanimating");

// Moving, turning and aiming entities; their appearance; positions, angles and transformed points.
void vx_MoveEntity(int32_t entity, float x, float y, float z) asm("_fmoveentity");
void vx_TurnEntity(int32_t entity, float pitch, float yaw, float roll, int32_t global /* 0 */) asm("_fturnentity");
void vx_TranslateEntity(int32_t entity, float x, float y, float z, int32_t global /* 0 */) asm("_ftranslateentity");
void vx_PositionEntity(int32_t entity, float x, float y, float z, int32_t global /* 0 */) asm("_fpositionentity");
void vx_ScaleEntity(int32_t entity, float x_scale, float y_scale, float z_scale, int32_t global /* 0 */) asm("_fscaleentity");
void vx_RotateEntity(int32_t entity, float pitch, float yaw, float roll, int32_t global /* 0 */) asm("_frotateentity");
// The target is an entity handle. To aim at bare coordinates, place an entity there first, for
// example one from vx_CreatePivot.
void vx_PointEntity(int32_t entity, int32_t target, float roll /* 0 */) asm("_fpointentity");
// The vector comes first; axis is a single int32_t that selects an axis, not a second vector. rate
// defaults to 1.
void vx_AlignToVector(int32_t entity, float vector_x, float vector_y, float vector_z, int32_t axis, float rate /* 1 */) asm("_faligntovector");
void vx_PaintEntity(int32_t entity, int32_t brush) asm("_fpaintentity");
void vx_EntityColor(int32_t entity, float red, float green, float blue) asm("_fentitycolor");
void vx_EntityAlpha(int32_t entity, float alpha) asm("_fentityalpha");
void vx_EntityShininess(int32_t entity, float shininess) asm("_fentityshininess");
void vx_EntityTexture(int32_t entity, int32_t texture, int32_t frame /* 0 */, int32_t index /* 0 */) asm("_fentitytexture");
void vx_EntityBlend(int32_t entity, int32_t blend) asm("_fentityblend");
void vx_EntityFX(int32_t entity, int32_t fx) asm("_fentityfx");
void vx_EntityAutoFade(int32_t entity, float near, float far) asm("_fentityautofade");
void vx_EntityOrder(int32_t entity, int32_t order) asm("_fentityorder");
// Use the same global value here as in the vx_PositionEntity call that writes the position back,
// or coordinates of two different spaces get mixed.
float vx_EntityX(int32_t entity, int32_t global /* 0 */) asm("_fentityx");
float vx_EntityY(int32_t entity, int32_t global /* 0 */) asm("_fentityy");
float vx_EntityZ(int32_t entity, int32_t global /* 0 */) asm("_fentityz");
float vx_EntityPitch(int32_t entity, int32_t global /* 0 */) asm("_fentitypitch");
float vx_EntityYaw(int32_t entity, int32_t global /* 0 */) asm("_fentityyaw");
float vx_EntityRoll(int32_t entity, int32_t global /* 0 */) asm("_fentityroll");
float vx_GetMatElement(int32_t entity, int32_t row, int32_t column) asm("_fgetmatelement");
// Returns nothing; the result is read through vx_TFormedX, vx_TFormedY and vx_TFormedZ. Steps can
// be chained by passing those three getters as the next call's coordinates, because arguments are
// evaluated before the call runs.
void vx_TFormPoint(float x, float y, float z, int32_t source_entity, int32_t dest_entity) asm("_ftformpoint");
void vx_TFormVector(float x, float y, float z, int32_t source_entity, int32_t dest_entity) asm("_ftformvector");
void vx_TFormNormal(float x, float y, float z, int32_t source_entity, int32_t dest_entity) asm("_ftformnormal");
// Takes no arguments, so it can't say which transform it means. Copy all three components before
// the next vx_TFormPoint, vx_TFormVector or vx_TFormNormal.
float vx_TFormedX() asm("_ftformedx");
float vx_TFormedY() asm("_ftformedy");
float vx_TFormedZ() asm("_ftformedz");
float vx_VectorYaw(float x, float y, float z) asm("_fvectoryaw");
float vx_VectorPitch(float x, float y, float z) asm("_fvectorpitch");
float vx_DeltaYaw(int32_t src_entity, int32_t dest_entity) asm("_fdeltayaw");
float vx_DeltaPitch(int32_t src_entity, int32_t dest_entity) asm("_fdeltapitch");
float vx_EntityDistance(int32_t source_entity, int32_t destination_entity) asm("_fentitydistance");

// Collision properties and results, picks, projection and visibility.
void vx_ResetEntity(int32_t entity) asm("_fresetentity");
void vx_EntityType(int32_t entity, int32_t collision_type, int32_t recursive /* 0 */) asm("_fentitytype");
int32_t vx_GetEntityType(int32_t entity) asm("_fgetentitytype");
void vx_EntityPickMode(int32_t entity, int32_t pick_geometry, int32_t obscurer /* 1 */) asm("_fentitypickmode");
void vx_EntityRadius(int32_t entity, float radius) asm("_fentityradius");
// Takes a position and then sizes, as vx_FitMesh does, so convert two corners first: from -1 to 3
// on an axis gives a size of 4.
void vx_EntityBox(int32_t entity, float x, float y, float z, float width, float height, float depth) asm("_fentitybox");
// type is a collision type number as given to vx_EntityType, not the handle of another entity.
int32_t vx_EntityCollided(int32_t entity, int32_t type) asm("_fentitycollided");
int32_t vx_CountCollisions(int32_t entity) asm("_fcountcollisions");
// Collision results are looked up by entity and index, unlike pick results, which are read without
// arguments. Use the same pair in the calls from here to vx_CollisionTriangle to describe one
// collision.
float vx_CollisionX(int32_t entity, int32_t collision_index) asm("_fcollisionx");
float vx_CollisionY(int32_t entity, int32_t collision_index) asm("_fcollisiony");
float vx_CollisionZ(int32_t entity, int32_t collision_index) asm("_fcollisionz");
float vx_CollisionNX(int32_t entity, int32_t collision_index) asm("_fcollisionnx");
float vx_CollisionNY(int32_t entity, int32_t collision_index) asm("_fcollisionny");
float vx_CollisionNZ(int32_t entity, int32_t collision_index) asm("_fcollisionnz");
float vx_CollisionTime(int32_t entity, int32_t collision_index) asm("_fcollisiontime");
int32_t vx_CollisionEntity(int32_t entity, int32_t collision_index) asm("_fcollisionentity");
int32_t vx_CollisionSurface(int32_t entity, int32_t collision_index) asm("_fcollisionsurface");
int32_t vx_CollisionTriangle(int32_t entity, int32_t collision_index) asm("_fcollisiontriangle");
// Gives its result through vx_ProjectedX, vx_ProjectedY and vx_ProjectedZ; read them before
// projecting another point.
void vx_CameraProject(int32_t camera, float x, float y, float z) asm("_fcameraproject");
float vx_ProjectedX() asm("_fprojectedx");
float vx_ProjectedY() asm("_fprojectedy");
float vx_ProjectedZ() asm("_fprojectedz");
// The viewport position is float, so vx_ProjectedX and vx_ProjectedY can be passed on without
// rounding. The details of the hit are read through the vx_Picked getters.
int32_t vx_CameraPick(int32_t camera, float viewport_x, float viewport_y) asm("_fcamerapick");
int32_t vx_LinePick(float x, float y, float z, float dx, float dy, float dz, float radius /* 0 */) asm("_flinepick");
int32_t vx_EntityPick(int32_t entity, float range) asm("_fentitypick");
// None of the vx_Picked getters can name a pick, and the three pick commands share them. Copy what
// is needed before picking again.
float vx_PickedX() asm("_fpickedx");
float vx_PickedY() asm("_fpickedy");
float vx_PickedZ() asm("_fpickedz");
float vx_PickedNX() asm("_fpickednx");
float vx_PickedNY() asm("_fpickedny");
float vx_PickedNZ() asm("_fpickednz");
float vx_PickedTime() asm("_fpickedtime");
int32_t vx_PickedEntity() asm("_fpickedentity");
int32_t vx_PickedSurface() asm("_fpickedsurface");
int32_t vx_PickedTriangle() asm("_fpickedtriangle");
int32_t vx_EntityVisible(int32_t src_entity, int32_t dest_entity) asm("_fentityvisible");
// The entity comes first and the camera second, the reverse of the vx_Camera commands. Both are
// plain int32_t handles, so the compiler accepts a swapped pair.
int32_t vx_EntityInView(int32_t entity, int32_t camera) asm("_fentityinview");
}
