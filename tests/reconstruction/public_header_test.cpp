// <gorx/gorx.hpp> declares nothing outside namespace gorx and brings no FFTW header: global
// names that the plan-style headers use are the client's own to define (this file compiles and
// links only then).
double wisdom = 0.5;
int ORDER_NODES = 2;
int VEXIL_NO_FAST = 3;
int matvec_plan = 4;
int gorx_complex = 5;

#include <gorx/gorx.hpp>

#ifdef FFTW_FORWARD
#error "<gorx/gorx.hpp> includes FFTW's header"
#endif

#include <gtest/gtest.h>

TEST(PublicHeader, LeavesGlobalNamesToTheClient) {
    const gorx::coefficients a(ORDER_NODES);
    EXPECT_EQ(a.size() * wisdom, 4.5);
    EXPECT_EQ(VEXIL_NO_FAST + matvec_plan + gorx_complex, 12);
}
